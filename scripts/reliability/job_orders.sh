#!/usr/bin/env bash
# Job control in random orders, long: the randomised test of
# tests/terminal/job_control_test.cpp in parallel workers, each with a seed
# of its own, with the bound after fg at 300 ms.
# Usage: job_orders.sh [orders per worker] [workers] [first seed] [build dir]
#        (default: 500, 4, 1, build)
# Prints each worker's result, then the orders run, the time and the faults.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
per="${1:-500}"; workers="${2:-4}"; first="${3:-1}"; build="${4:-$here/build}"
tests="$build/tests/terminal/terminal_job_tests"
[ -x "$tests" ] || { echo "no $tests: build with NPC_TESTS=ON first" >&2; exit 2; }
logs="$(mktemp -d)"
start=$(date +%s)
for ((w = 0; w < workers; ++w)); do
  NPC_BINARY="$build/npcedit" NPC_JOB_SEED=$((first + w)) NPC_JOB_COUNT="$per" NPC_JOB_BOUND_MS="${NPC_JOB_BOUND_MS:-300}" \
    "$tests" --gtest_filter=JobControl.RandomOrders >"$logs/$w.log" 2>&1 &
  pids[w]=$!
done
failed=0; total=0
for ((w = 0; w < workers; ++w)); do
  if wait "${pids[w]}"; then
    n=$(sed -n 's/^job orders: \([0-9]*\).*/\1/p' "$logs/$w.log")
    echo "seed $((first + w)): $n orders passed"
    total=$((total + n))
  else
    failed=$((failed + 1))
    n=$(sed -n 's/^seed [0-9]*, order \([0-9]*\):.*/\1/p' "$logs/$w.log")
    total=$((total + ${n:-0} + 1))
    echo "seed $((first + w)): failed"; sed -n '/Failure/,/^\[  FAILED/p' "$logs/$w.log"
  fi
done
echo "$total orders in $(( $(date +%s) - start )) s, $failed failed (logs: $logs)"
[ "$failed" -eq 0 ]
