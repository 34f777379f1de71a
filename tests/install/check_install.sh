#!/usr/bin/env bash
# Installs the build under a DESTDIR with an explicit prefix and checks the
# program, the manual page and the documents are where a packager expects
# them; then lints the manual page with man, when it is given.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR [MAN]
set -uo pipefail
cmake="$1" build="$2" source="$3" man="${4:-}"
stage="$(mktemp -d "$build/install-check.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
fail() { echo "install check: $*"; exit 1; }

DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$stage.log" 2>&1 ||
  { cat "$stage.log"; rm -f "$stage.log"; fail "cmake --install failed"; }
rm -f "$stage.log"

root="$stage/usr"
[ -x "$root/bin/npcedit" ] || fail "no program in bin"
[ -f "$root/share/man/man1/npcedit.1" ] || fail "no manual page in share/man/man1"
for doc in README.md CONTRIBUTING.md LICENSE; do
  [ -f "$root/share/doc/npcedit/$doc" ] || fail "no $doc in share/doc/npcedit"
done
version="$("$root/bin/npcedit" --version)" || fail "the installed program fails on --version"
case "$version" in "npcedit "[0-9]*) ;; *) fail "unexpected version line: $version" ;; esac
# The page's header names the version by hand: it must follow the project's.
header="$(grep -m 1 '^\.TH ' "$root/share/man/man1/npcedit.1")"
case "$header" in *"\"$version\""*) ;; *) fail "the manual page's header does not name $version: $header" ;; esac
# Nothing outside the prefix.
extra="$(cd "$stage" && find . -mindepth 1 -maxdepth 1 ! -name usr)"
[ -z "$extra" ] || fail "installed outside the prefix: $extra"

if [ -n "$man" ]; then
  # man exits 0 even when it warns: its standard error tells. An ASCII
  # locale warns of characters a UTF-8 one can show, so both are tried.
  locales=(C)
  locale -a 2>/dev/null | grep -qix 'c\.utf-\?8' && locales+=(C.UTF-8)
  for l in "${locales[@]}"; do
    warnings="$(LC_ALL="$l" MANWIDTH=80 "$man" --warnings -l "$root/share/man/man1/npcedit.1" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "the manual page has warnings (LC_ALL=$l):"$'\n'"$warnings"
  done
fi
echo "install check: program, manual page and documents installed${man:+, manual page clean}"
