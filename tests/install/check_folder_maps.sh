#!/usr/bin/env bash
# The folder maps of a build: the configure adds -ffile-prefix-map for the
# source and build folders unless the flags hold a map of the packager's
# own or ask for coverage. Each case configures the project (the program
# alone) and reads the compile commands of one source.
# Usage: check_folder_maps.sh CMAKE SOURCE_DIR GENERATOR CXX
set -uo pipefail
cmake="$1" source="$2" generator="$3" cxx="$4"
work="$(mktemp -d)" || exit 1
trap 'rm -rf -- "$work"' EXIT
failed=0

# CXXFLAGS|build type|what the command of src/run/main.cpp holds: "ours"
# (both maps, the source's and the build's) or "none" (no map of ours)
cases=(
  '|RelWithDebInfo|ours'
  '-O2|Release|ours'
  '|Debug|ours'
  '-g -O2 -ffile-prefix-map=/b/p=.|None|none'
  '-fdebug-prefix-map=/b/p=.|Release|none'
  '-fmacro-prefix-map=/b/p=.|Release|none'
  '--coverage|Debug|none'
)
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r flags type want <<<"$entry"
  n=$((n + 1))
  build="$work/build-$n"
  if ! CXXFLAGS="$flags" "$cmake" -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE="$type" -DNPC_TESTS=OFF -DNPC_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      >"$work/log" 2>&1; then
    cat "$work/log"; echo "folder maps: '$flags' $type: the configure fails"; failed=1; continue
  fi
  command="$(grep -m 1 '"command": .*src/run/main\.cpp' "$build/compile_commands.json")"
  ours=0
  [[ "$command" == *"-ffile-prefix-map=$source=."* ]] && ours=$((ours + 1))
  [[ "$command" == *"-ffile-prefix-map=$build=build"* ]] && ours=$((ours + 1))
  case "$want:$ours" in
    ours:2 | none:0) ;;
    *) echo "folder maps: '$flags' $type: expected $want, found $ours of the two maps in: $command"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] && echo "folder maps: ${#cases[@]} configures as expected"
exit "$failed"
