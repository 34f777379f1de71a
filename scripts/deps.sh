#!/usr/bin/env bash
# Installs what the build, the tests and the scripts need, where it is
# missing: as root with apt-get, otherwise it names the Debian packages.
# Sourced by run.sh, test.sh and the scripts.

# npc_install PACKAGE...: installs them (as root), or names them and fails.
npc_install() {
  [ $# -eq 0 ] && return 0
  local unique=() p
  for p in "$@"; do [[ " ${unique[*]} " == *" $p "* ]] || unique+=("$p"); done
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${unique[*]}" >&2
    apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${unique[@]}" >/dev/null
  else
    echo "Please install these Debian packages first: ${unique[*]}" >&2
    return 1
  fi
}

# npc_need CHECK=PACKAGE...: a CHECK is a command's name, or the path of a
# file (from /); the packages of the missing ones are installed or named.
npc_need() {
  local missing=() entry check
  for entry in "$@"; do
    check="${entry%%=*}"
    case "$check" in
      /*) [ -e "$check" ] ;;
      *) command -v "$check" >/dev/null ;;
    esac || missing+=("${entry#*=}")
  done
  npc_install "${missing[@]}"
}

# npc_need_packages [tests]: the build's, and with "tests" the tests' too.
npc_need_packages() {
  local missing=()
  command -v cmake >/dev/null || missing+=(cmake)
  command -v ninja >/dev/null || missing+=(ninja-build)
  command -v g++ >/dev/null || missing+=(g++)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  pkg-config --exists tinfo 2>/dev/null || missing+=(libncurses-dev)
  if [ "${1:-}" = tests ]; then
    [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev libgmock-dev)
    [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
    pkg-config --exists vterm 2>/dev/null || missing+=(libvterm-dev)
    # The manual page check: man, and groff to format the page.
    command -v man >/dev/null || missing+=(man-db)
    command -v groff >/dev/null || missing+=(groff-base)
  fi
  npc_install "${missing[@]}"
}

# The file systems of the tests' matrix (tests/reliability/file_system_matrix_test.cpp):
# optional. Installed where missing when run as root; otherwise those rows are
# skipped with the package they need, and nothing fails here.
npc_matrix_tools() {
  local missing=()
  command -v mkfs.ext4 >/dev/null || missing+=(e2fsprogs)
  command -v mkfs.xfs >/dev/null || missing+=(xfsprogs)
  command -v mkfs.btrfs >/dev/null || missing+=(btrfs-progs)
  command -v mkfs.vfat >/dev/null || missing+=(dosfstools)
  command -v fusefat >/dev/null || missing+=(fusefat)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing for the file-system matrix: ${missing[*]}" >&2
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >/dev/null 2>&1 ||
      echo "Could not install ${missing[*]}: those rows of the matrix are skipped" >&2
  fi
  return 0
}
