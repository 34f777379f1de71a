#!/usr/bin/env bash
# Installs the build under a DESTDIR with an explicit prefix and checks the
# program, the manual page and the documents are where a packager expects
# them; then lints the manual page with man, when it is given. DOCS names
# the documents the build's options ask for, separated by commas (empty:
# none); share/doc/npcedit must hold those and nothing else.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR [DOCS [MAN]]
# The stage is made in BUILD_DIR, or in NPC_STAGE_PARENT when that is set.
# A test never installs into the live system: the script stops at the first
# failure, and refuses a stage that is empty or the root.
set -euo pipefail
cmake="$1" build="$2" source="$3" docs="${4:-}" man="${5:-}"
fail() { echo "install check: $*"; exit 1; }

stage="$(mktemp -d "${NPC_STAGE_PARENT:-$build}/install-check.XXXXXX")" || fail "no stage could be made"
case "$stage" in "" | *[!/]*) ;; *) fail "refusing the stage '$stage'" ;; esac
[ -n "$stage" ] || fail "refusing an empty stage"
[ -d "$stage" ] || fail "the stage '$stage' is no directory"
resolved="$(cd "$stage" && pwd -P)" || fail "the stage '$stage' cannot be entered"
[ "$resolved" != / ] || fail "refusing the stage '$stage', which is the root"
[ -z "$(ls -A "$stage")" ] || fail "the stage '$stage' is not empty"
trap 'rm -rf -- "$stage"' EXIT

DESTDIR="$stage/root" "$cmake" --install "$build" --prefix /usr >"$stage/install.log" 2>&1 ||
  { cat "$stage/install.log"; fail "cmake --install failed"; }

root="$stage/root/usr"
[ -x "$root/bin/npcedit" ] || fail "no program in bin"
[ -f "$root/share/man/man1/npcedit.1" ] || fail "no manual page in share/man/man1"
# What the options ask for, and nothing more: CONTRIBUTING.md is for the
# checkout, and a packager who keeps the licence elsewhere gets no LICENSE.
wanted="$(tr ',' '\n' <<<"$docs" | sed '/^$/d' | sort)"
found="$(cd "$root/share/doc/npcedit" 2>/dev/null && find . -mindepth 1 -printf '%P\n' | sort)" || true
[ "$found" = "$wanted" ] ||
  fail "share/doc/npcedit holds '${found//$'\n'/ }', the options ask for '${wanted//$'\n'/ }'"
version="$("$root/bin/npcedit" --version)" || fail "the installed program fails on --version"
case "$version" in "npcedit "[0-9]*) ;; *) fail "unexpected version line: $version" ;; esac
# The page's header names the version by hand: it must follow the project's.
header="$(grep -m 1 '^\.TH ' "$root/share/man/man1/npcedit.1")" || fail "the manual page has no .TH line"
case "$header" in *"\"$version\""*) ;; *) fail "the manual page's header does not name $version: $header" ;; esac
# Nothing outside the prefix.
extra="$(cd "$stage/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$extra" ] || fail "installed outside the prefix: $extra"

if [ -n "$man" ]; then
  # man exits 0 even when it warns: its standard error tells. An ASCII
  # locale warns of characters a UTF-8 one can show, so both are tried.
  locales=(C)
  if locale -a 2>/dev/null | grep -qix 'c\.utf-\?8'; then locales+=(C.UTF-8); fi
  for l in "${locales[@]}"; do
    warnings="$(LC_ALL="$l" MANWIDTH=80 "$man" --warnings -l "$root/share/man/man1/npcedit.1" 2>&1 >/dev/null)" ||
      fail "man failed on the manual page (LC_ALL=$l)"
    [ -z "$warnings" ] || fail "the manual page has warnings (LC_ALL=$l):"$'\n'"$warnings"
  done
fi
echo "install check: program, manual page and documents (${docs:-none}) installed${man:+, manual page clean}"
