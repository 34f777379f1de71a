#!/usr/bin/env bash
# Random typing into the built editor on a pty, checked against the output
# area model, for longer than ./test.sh does: COUNT sequences from SEED on,
# split over JOBS processes. Prints each failure (its seed and a shrunk list
# of steps) and one line: sequences, steps, failures, seconds.
#   scripts/screen_oracle.sh [SEED] [COUNT] [JOBS] [BINARY]
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seed="${1:-1}"
count="${2:-10000}"
jobs="${3:-6}"
binary="$(realpath "${4:-$here/build/npcedit}")"
tests="$here/build/tests/terminal/screen_oracle_tests"
[ -x "$tests" ] || { echo "build first: cmake --build build (the tests are needed)" >&2; exit 2; }
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
start=$(date +%s.%N)
per=$(( (count + jobs - 1) / jobs ))
for ((j = 0; j < jobs; j++)); do
  from=$(( seed + j * per ))
  n=$(( count - j * per < per ? count - j * per : per ))
  (( n > 0 )) || break
  NPC_BINARY="$binary" NPC_ORACLE_SEED="$from" NPC_ORACLE_COUNT="$n" "$tests" >"$logs/$j.log" 2>&1 &
done
wait
end=$(date +%s.%N)
failures=0 done_=0 steps=0
for f in "$logs"/*.log; do
  grep -A12 '^seed ' "$f" || true
  line=$(grep '^sequences ' "$f" | tail -1)
  done_=$(( done_ + $(echo "${line:-sequences 0}" | awk '{print $2+0}') ))
  failures=$(( failures + $(echo "${line:-x x x x x 1}" | awk '{print $6+0}') ))
  steps=$(( steps + $(echo "${line:-x x x 0}" | awk '{print $4+0}') ))
done
printf 'sequences %d, steps %d, failures %d, seconds %.1f\n' "$done_" "$steps" "$failures" "$(awk "BEGIN{print $end - $start}")"
[ "$failures" -eq 0 ]
