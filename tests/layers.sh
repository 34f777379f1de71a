#!/usr/bin/env bash
# Checks every #include "area/..." in src/ against the layers written at the
# top of src/CMakeLists.txt. Prints each include that crosses a layer the
# wrong way, and fails if there is one.
set -uo pipefail
src="${1:?usage: layers.sh SRC_DIR}"
declare -A allowed
while read -r area rest; do
  allowed[$area]="$area $rest"
done < <(sed -nE 's/^#[[:space:]]+layer ([a-z]+):(.*)$/\1 \2/p' "$src/CMakeLists.txt")
[ ${#allowed[@]} -gt 0 ] || { echo "no layers found in $src/CMakeLists.txt"; exit 1; }
bad=0
for dir in "$src"/*/; do
  area="$(basename "$dir")"
  if [ -z "${allowed[$area]+set}" ]; then
    echo "src/$area has no layer"; bad=1; continue
  fi
  while IFS=: read -r file line text; do
    target="$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")"
    case " ${allowed[$area]} " in
      *" $target "*) ;;
      *) echo "${file#$src/}:$line: $area may not include $target"; bad=1 ;;
    esac
  done < <(grep -nE '^#include "[a-z_]+/' "$dir"*.hpp "$dir"*.cpp 2>/dev/null | sed -E 's/^([^:]+):([0-9]+):/\1:\2:/')
done
[ "$bad" -eq 0 ] && echo "every include keeps to its layer"
exit $bad
