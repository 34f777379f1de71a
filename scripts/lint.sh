#!/usr/bin/env bash
# The formatting (clang-format, .clang-format) of every C++ file of the tree
# and the lint (clang-tidy, .clang-tidy) of src/, in check mode: prints what
# each would change or finds, and fails when there is any. --fix lets both
# change the files instead. Both are pinned to the release Debian 12 ships
# (14): another release formats differently.
# Usage: scripts/lint.sh [--fix]   (a configure of its own in build-lint/)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: scripts/lint.sh [--fix]" >&2; exit 2 ;;
esac
. "$here/scripts/deps.sh"
npc_need_packages || exit 1
npc_need clang-format-14=clang-format-14 clang-tidy-14=clang-tidy-14 git=git || exit 1
jobs="$(nproc 2>/dev/null || echo 2)"
status=0

mapfile -t sources < <(git ls-files -- '*.cpp' '*.hpp' '*.c' '*.h')
if [ "$fix" -eq 1 ]; then
  clang-format-14 -i "${sources[@]}" || status=1
else
  unformatted=()
  for f in "${sources[@]}"; do
    clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
  done
  if [ ${#unformatted[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${unformatted[@]}"
    echo "clang-format: ${#unformatted[@]} of ${#sources[@]} files would change (scripts/lint.sh --fix formats them)"
    status=1
  else
    echo "clang-format: ${#sources[@]} files formatted"
  fi
fi

# clang-tidy reads the flags of each source from the build's compile commands.
dir="$here/build-lint"
if ! cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNPC_TESTS=OFF -DNPC_BENCH=OFF -DNPC_FUZZ=OFF -DNPC_SANITIZE=OFF >"$dir.configure.log" 2>&1; then
  cat "$dir.configure.log"; exit 1
fi
mv -f "$dir.configure.log" "$dir/configure.log"
mapfile -t units < <(git ls-files -- 'src/*.cpp')
tidy=(clang-tidy-14 -p "$dir" --quiet)
[ "$fix" -eq 1 ] && tidy+=(--fix)
# One file per call, so that two calls never fix the same header at once.
if [ "$fix" -eq 1 ]; then parallel=1; else parallel="$jobs"; fi
printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P "$parallel" "${tidy[@]}" >"$dir/tidy.log" 2>&1
findings="$(grep -cE ': (warning|error): ' "$dir/tidy.log")"
if [ "$findings" -gt 0 ]; then
  grep -E ': (warning|error): ' "$dir/tidy.log" | sed "s|^$here/||" | sort -u
  echo "clang-tidy: $findings findings in src/ (the whole output: build-lint/tidy.log)"
  status=1
else
  echo "clang-tidy: ${#units[@]} files of src/ clean"
fi
exit "$status"
