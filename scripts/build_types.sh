#!/usr/bin/env bash
# Builds every usual build type with g++ and clang++, tests and benchmarks
# included, warnings not errors: a user's or a packager's build. Prints one
# line per build and then its warnings; Release and RelWithDebInfo are built
# a second time from a copy of the tree in other folders, and must give the
# same program. Ends with the failed builds, if any.
# The None type gets a distribution's own flags.
# Usage: scripts/build_types.sh [COMPILER...]   (default: g++ clang++; NPC_JOBS
# sets the parallel jobs, default all cores)
# Builds go to build-types/<compiler>-<type>/.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${NPC_JOBS:-$(nproc 2>/dev/null || echo 2)}"
compilers=("$@")
[ ${#compilers[@]} -gt 0 ] || compilers=(g++ clang++)
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
for cxx in "${compilers[@]}"; do
  case "$cxx" in clang++*) npc_need "$cxx=clang" || exit 1 ;; g++*) npc_need "$cxx=g++" || exit 1 ;; esac
done
distribution_flags="-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2"
failed=()
# The warnings of a build log, each once: the file, line and message, and for
# one in a header outside the tree the line of the tree it was reached from.
warnings_of() {
  awk -v here="$here/" '
    function rel(s) { return index(s, here) == 1 ? substr(s, length(here) + 1) : s }
    { line = $0; sub(/^ +/, "", line) }
    line ~ /^(inlined from .* at |In file included from |from )/ || line ~ /^[^ ]+:[0-9]+:[0-9]+: +(required|In )/ {
      if (match(line, /[^ ]+:[0-9]+(:[0-9]+)?/)) {
        loc = substr(line, RSTART, RLENGTH); sub(/[:,]+$/, "", loc)
        if (index(loc, here) == 1) from = rel(loc)
      }
      next
    }
    line ~ /^[^ ]+:[0-9]+:[0-9]+: warning: / {
      split(line, part, ": warning: ")
      text = rel(part[1]) ": " part[2]
      if (index(part[1], here) != 1 && from != "") text = text " (from " from ")"
      if (!(text in seen)) { seen[text] = 1; print "  " text }
      from = ""
    }' "$1"
}

# A second build of a copy of the tree in other folders must give the same
# program: the folders are mapped away.
copy="$here/build-types/copy"
rm -rf "$copy" && mkdir -p "$copy/tree"
(cd "$here" && git ls-files -z | xargs -0 cp --parents -t "$copy/tree") || { echo "no copy of the tree"; exit 1; }

for cxx in "${compilers[@]}"; do
  for type in Debug Release RelWithDebInfo MinSizeRel None; do
    dir="$here/build-types/$cxx-$type"
    rm -rf "$dir" && mkdir -p "$dir"
    flags=""
    [ "$type" = None ] && flags="$distribution_flags"
    options=(-G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$cxx" -DNPC_TESTS=ON -DNPC_BENCH=ON -DNPC_WERROR=OFF)
    if CXXFLAGS="$flags" cmake -S "$here" -B "$dir" "${options[@]}" >"$dir/configure.log" 2>&1 &&
       cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1; then
      echo "$cxx $type: built, $(grep -c ': warning: ' "$dir/build.log") warnings"
      warnings_of "$dir/build.log"
    else
      echo "$cxx $type: FAILED, see $dir/"
      failed+=("$cxx $type")
      continue
    fi
    case "$type" in Release | RelWithDebInfo) ;; *) continue ;; esac
    other="$copy/build-$cxx-$type"
    if CXXFLAGS="$flags" cmake -S "$copy/tree" -B "$other" "${options[@]}" >"$copy/configure-$cxx-$type.log" 2>&1 &&
       cmake --build "$other" -j "$jobs" --target npcedit >"$copy/build-$cxx-$type.log" 2>&1 &&
       cmp -s "$dir/npcedit" "$other/npcedit"; then
      echo "$cxx $type: the same program when built in other folders"
    else
      echo "$cxx $type: NOT REPRODUCIBLE: $dir/npcedit and $other/npcedit differ (or the second build failed)"
      failed+=("$cxx $type reproducible")
    fi
  done
done
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}"; exit 1; }
