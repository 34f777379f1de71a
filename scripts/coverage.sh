#!/usr/bin/env bash
# Line and branch coverage of src/ from the whole test suite: a build of its
# own (build-coverage/, g++ --coverage, -O0), every ctest test, then a report
# per file with the lines no test reached, and a summary per area.
# Usage: scripts/coverage.sh [REPORT]   (default build-coverage/coverage.txt)
# NPC_JOBS sets the parallel jobs of the build and the tests (default: all cores).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
npc_need gcovr=gcovr python3=python3 git=git || exit 1
jobs="${NPC_JOBS:-$(nproc 2>/dev/null || echo 2)}"
dir="$here/build-coverage"
report="${1:-$dir/coverage.txt}"
mkdir -p "$dir"

# The benchmarks and the fuzz targets add nothing to what the tests reach.
if ! cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNPC_WERROR=ON \
    -DNPC_TESTS=ON -DNPC_BENCH=OFF -DNPC_FUZZ=OFF -DNPC_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log"; exit 1
fi
cmake --build "$dir" -j "$jobs" || exit 1
# Counts of an earlier run would be added to this one's.
find "$dir" -name '*.gcda' -delete
tearing='^RecordWrites\.RefusedStepsOfAReplacement$|^RecordFiles\.KilledRuns'
# The memory sweep is left out: under its limits the coverage run-time itself
# crashes at the exit, after the program's report, when it has no memory to
# write its data.
ctest --test-dir "$dir" -j "$jobs" --timeout 600 -E "^memory_sweep\$|$tearing" >"$dir/ctest.log" 2>&1
tests_status=$?
# Their filters refuse or cut the runs' own writes, the coverage data's too:
# their counts go elsewhere, or the files they share would be torn.
GCOV_PREFIX="$dir/torn" GCOV_PREFIX_STRIP=0 ctest --test-dir "$dir" -j "$jobs" --timeout 600 -R "$tearing" \
  >"$dir/ctest-torn.log" 2>&1 || tests_status=1
rm -rf "$dir/torn"
# The main run's count, then the small one's.
summary() { grep -E 'tests passed, [0-9]+ tests failed out of' "$1" | tail -n 1 || echo "no ctest summary in $1"; }
echo "tests: $(summary "$dir/ctest.log"); the tests whose counts go elsewhere: $(summary "$dir/ctest-torn.log")"

# Only src/; the counts of a header come from every program that includes it.
# The branches that only exceptions take (every call that may throw has one)
# and those the compiler proved unreachable are not counted.
common=(--root "$here" --filter "$here/src/" --object-directory "$dir"
  --exclude-directories "$dir/CMakeFiles" --exclude-throw-branches --exclude-unreachable-branches "$dir")
gcovr "${common[@]}" --json-summary "$dir/summary.json" >/dev/null || exit 1
{
  echo "Coverage of src/ by the whole test suite ($(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo 'no git'))"
  [ "$tests_status" -eq 0 ] || echo "NOTE: some tests failed; see $dir/ctest.log and $dir/ctest-torn.log"
  cat <<'EOF'
Not counted as reached, though tests run them: a process writes its coverage
data when it exits normally, so the paths that end by re-raising a deadly
signal (the ending-signal tests) and the out-of-memory paths under
`ulimit -v` (the memory sweep, left out here: no memory is left to write
the data) leave no trace here; nor do the runs killed at random moments and
those whose filters refuse or cut writes, which could tear the data files
(their counts are written elsewhere and left out). Branches taken only by
exceptions are not counted.

EOF
  echo "== per area"
  python3 - "$dir/summary.json" <<'EOF'
import json, sys
files = json.load(open(sys.argv[1]))["files"]
areas = {}
for f in files:
    parts = f["filename"].split("/")
    area = parts[1] if len(parts) > 2 and parts[0] == "src" else parts[0]
    a = areas.setdefault(area, [0, 0, 0, 0])
    a[0] += f["line_covered"]; a[1] += f["line_total"]
    a[2] += f["branch_covered"]; a[3] += f["branch_total"]
def pct(c, t): return f"{100.0 * c / t:5.1f}%" if t else "    -"
print(f"{'area':10} {'lines':>16} {'branches':>18}")
tot = [0, 0, 0, 0]
for name in sorted(areas):
    a = areas[name]
    tot = [x + y for x, y in zip(tot, a)]
    print(f"{name:10} {a[0]:5}/{a[1]:<5} {pct(a[0], a[1])} {a[2]:6}/{a[3]:<5} {pct(a[2], a[3])}")
print(f"{'all':10} {tot[0]:5}/{tot[1]:<5} {pct(tot[0], tot[1])} {tot[2]:6}/{tot[3]:<5} {pct(tot[2], tot[3])}")
EOF
  echo
  echo "== lines per file (Missing: the lines no test reached)"
  gcovr "${common[@]}" --txt
  echo
  echo "== branches per file (Missing: lines with a branch never taken)"
  gcovr "${common[@]}" --txt --branches
} >"$report"
sed -n '/^== per area/,/^$/p' "$report"
echo "report: $report"
exit "$tests_status"
