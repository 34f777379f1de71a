#!/usr/bin/env bash
# scripts/include_cycles.py finds a unit that includes, inside its area, a
# header whose unit includes it back, from a .cpp or a .hpp, and nothing
# else; then src/ itself is checked.
# usage: include_pairs_test.sh SOURCE_DIR [--skip AREA...]
set -uo pipefail
source_dir=${1:?usage: include_pairs_test.sh SOURCE_DIR [--skip AREA...]}
shift
script=$source_dir/scripts/include_cycles.py
command -v python3 >/dev/null || { echo "include pairs: Skipped"; echo "python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fault() { echo "FAIL: $*"; failures=$((failures + 1)); }

# files (path=first line, separated by ;)|the pair's line ("" when there is none)
cases=(
  'a/x.hpp=#include "a/y.hpp";a/y.cpp=#include "a/x.hpp"|a: x.hpp -> y.hpp; y.cpp -> x.hpp'
  'a/x.cpp=#include "a/y.hpp";a/y.hpp=#  include "a/x.hpp"|a: x.cpp -> y.hpp; y.hpp -> x.hpp'
  'a/x.cpp=#include "a/y.hpp";a/x.hpp=#include "a/y.hpp";a/y.cpp=#include "a/x.hpp"|a: x.cpp, x.hpp -> y.hpp; y.cpp -> x.hpp'
  'a/x.hpp=#include "a/y.hpp";a/y.cpp=#include "b/x.hpp"|'
  'a/x.hpp=#include "a/y.hpp";a/y.cpp=#include "a/z.hpp"|'
  'a/x.cpp=#include "a/x.hpp";a/x.hpp=#include <a/y.hpp>;a/y.cpp=#include "a/x.hpp"|a: x.hpp -> y.hpp; y.cpp -> x.hpp'
  'a/x.cpp=#include "a/x.hpp"|'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r files named <<<"$entry"
  root=$work/src
  rm -rf "$root" && mkdir -p "$root/a" "$root/b"
  IFS=';' read -ra list <<<"$files"
  for file in "${list[@]}"; do printf '%s\n' "${file#*=}" >"$root/${file%%=*}"; done
  out=$(python3 "$script" "$root")
  status=$?
  if [ -n "$named" ]; then
    [ "$status" -eq 1 ] || fault "$files: a pair that runs back passes"
    grep -qxF "$named" <<<"$out" || fault "$files: the report does not say '$named': $out"
  else
    [ "$status" -eq 0 ] || fault "$files: no pair, yet: $out"
  fi
done

python3 "$script" "$source_dir/src" "$@" || fault "src/ has include pairs that run back"
[ "$failures" -eq 0 ] && echo "include pairs that run back are found, and src/ has none"
exit $((failures > 0))
