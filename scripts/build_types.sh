#!/usr/bin/env bash
# Builds every usual build type with g++ and clang++, tests and benchmarks
# included, warnings not errors: a user's or a packager's build. Prints one
# line per build with its warnings; ends with the failed builds, if any.
# The None type gets a distribution's own flags.
# Usage: scripts/build_types.sh [COMPILER...]   (default: g++ clang++)
# Builds go to build-types/<compiler>-<type>/.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(g++ clang++)
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
for cxx in "${compilers[@]}"; do
  case "$cxx" in clang++*) npc_need "$cxx=clang" || exit 1 ;; g++*) npc_need "$cxx=g++" || exit 1 ;; esac
done
distribution_flags="-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2"
failed=()
for cxx in "${compilers[@]}"; do
  for type in Debug Release RelWithDebInfo MinSizeRel None; do
    dir="$here/build-types/$cxx-$type"
    rm -rf "$dir" && mkdir -p "$dir"
    flags=""
    [ "$type" = None ] && flags="$distribution_flags"
    if CXXFLAGS="$flags" cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_CXX_COMPILER="$cxx" -DNPC_TESTS=ON -DNPC_BENCH=ON -DNPC_WERROR=OFF \
        >"$dir/configure.log" 2>&1 &&
       cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
      warnings="$(grep -c 'warning:' "$dir/build.log")"
      where="$(grep -o '[^ /]*\.[ch]pp:[0-9]*:[0-9]*: warning: .*\[-W[^]]*\]' "$dir/build.log" | sed 's/:[0-9]*:[0-9]*: warning: .*\[/ [/' | sort -u | tr '\n' ' ')"
      echo "$cxx $type: built, $warnings warnings${where:+ ($where)}"
    else
      echo "$cxx $type: FAILED, see $dir/"
      failed+=("$cxx $type")
    fi
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; exit 1; }
