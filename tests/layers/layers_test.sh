#!/usr/bin/env bash
# The layers fail the build: a small project of two areas (high uses low) is
# built under cmake/layers.cmake with the generator of the build that runs
# the test, and with Ninja and Makefiles where they are at hand, once clean,
# then with each case's file changed. A crossing must fail the build, name
# the header, and fail the next build too; an allowed include must build.
# Exits 77 (skipped) when the given generator's build tool is missing.
set -uo pipefail
usage='usage: layers_test.sh CMAKE SOURCE_DIR [GENERATOR [MAKE_PROGRAM]]'
cmake=${1:?$usage}
source_dir=${2:?$usage}
own_generator=${3:-Ninja}
make_program=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
project=$work/project
cp -R "$source_dir/tests/layers/fixture" "$project"
keep=$work/kept
cp -R "$project/src" "$keep"

failures=0
fault() { echo "FAIL: $*"; failures=$((failures + 1)); }

# file|content (\n for a line end)|what the failure names ("" when it builds)
cases=(
  'low/low.cpp|#include "low/low.hpp"\n#include "../high/high.hpp"\nint low() { return 1; }|src/high/high.hpp: area high'
  'low/low.cpp|#include "low/low.hpp"\n#include <high/high.hpp>\nint low() { return 1; }|src/high/high.hpp: area high'
  'low/low.cpp|#include "low/low.hpp"\n#  include "high/high.hpp"\nint low() { return 1; }|src/high/high.hpp: area high'
  'low/extra.hpp|#pragma once\n#include "high/high.hpp"|src/high/high.hpp: area high'
  'low/low.cpp|#include "low/low.hpp"\n#include "../../tests/double.hpp"\nint low() { return 1; }|tests/double.hpp: outside src/'
  'high/main.cpp|#include "high/high.hpp"\n#include "../low/low.hpp"\nint main() { return high() == low() + 1 ? 0 : 1; }|'
)

# The tool each generator drives; a generator not named here is taken as it is.
tool_of() {
  case "$1" in
    Ninja) echo ninja ;;
    "Unix Makefiles") echo make ;;
  esac
}
own_tool=${make_program:-$(tool_of "$own_generator")}
if [ -n "$own_tool" ] && ! command -v "$own_tool" >/dev/null; then
  echo "layers: Skipped"
  echo "the generator $own_generator needs $own_tool, which is not installed"
  exit 77
fi
generators=("$own_generator")
for other in Ninja "Unix Makefiles"; do
  [ "$other" != "$own_generator" ] && command -v "$(tool_of "$other")" >/dev/null && generators+=("$other")
done
# The configure of a generator: the build's own is given its build tool.
configure() {
  local generator="$1"; shift
  if [ "$generator" = "$own_generator" ] && [ -n "$make_program" ]; then
    set -- "$@" -DCMAKE_MAKE_PROGRAM="$make_program"
  fi
  "$cmake" -S "$project" -G "$generator" -DNPC_SOURCE_DIR="$source_dir" "$@"
}
for generator in "${generators[@]}"; do
  build=$work/build-${generator// /-}
  if ! configure "$generator" -B "$build" >"$work/log" 2>&1; then
    cat "$work/log"; fault "$generator: the fixture does not configure"; continue
  fi
  "$cmake" --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fault "$generator: the clean fixture does not build"; continue; }
  for entry in "${cases[@]}"; do
    IFS='|' read -r file content named <<<"$entry"
    printf '%b\n' "$content" >"$project/src/$file"
    if [ -z "$named" ]; then
      "$cmake" --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fault "$generator: $file: an allowed include fails"; }
    else
      for attempt in first again; do
        if "$cmake" --build "$build" >"$work/log" 2>&1; then
          fault "$generator: $file: a crossing builds ($attempt build): $content"
        elif ! grep -qF "$named" "$work/log"; then
          cat "$work/log"; fault "$generator: $file: the failure does not name $named"
        fi
      done
    fi
    cp "$keep/$file" "$project/src/$file"
  done
  "$cmake" --build "$build" >"$work/log" 2>&1 || { cat "$work/log"; fault "$generator: the restored fixture does not build"; }
  [ -x "$build/src/app" ] || fault "$generator: no program was built"
done

# Link lines that disagree with the layers stop the configure.
configures=(
  'BAD_LINK|npc_low (low) links npc_high (high)'
  'NO_LINK|The layer of high names low, but no library of high links one of low'
)
for entry in "${configures[@]}"; do
  IFS='|' read -r option named <<<"$entry"
  if configure "$own_generator" -B "$work/build-$option" -D"$option"=ON >"$work/log" 2>&1; then
    fault "$option: the configure goes on"
  elif ! grep -qF "$named" "$work/log"; then
    cat "$work/log"; fault "$option: the configure's failure does not say: $named"
  fi
done

[ "$failures" -eq 0 ] && echo "every crossing fails the build, under ${generators[*]}"
exit $((failures > 0))
