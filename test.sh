#!/usr/bin/env bash
# Builds twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test on both builds. Ends with one line: N passed, M failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
jobs="$(nproc 2>/dev/null || echo 2)"

passed=0
failed=0
status=0
run_build() {
  local dir="$1"; shift
  echo "== build $dir"
  mkdir -p "$here/$dir"
  if ! cmake -S "$here" -B "$here/$dir" -G Ninja "$@" >"$here/$dir/configure.log" 2>&1; then
    cat "$here/$dir/configure.log"; status=1; failed=$((failed + 1)); return
  fi
  if ! cmake --build "$here/$dir" -j "$jobs"; then
    status=1; failed=$((failed + 1)); return
  fi
  echo "== tests $dir"
  local log="$here/$dir/ctest.log"
  ctest --test-dir "$here/$dir" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$log"
  local line total fail
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$line" ]; then
    status=1; failed=$((failed + 1)); return
  fi
  fail="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed=$((passed + total - fail))
  failed=$((failed + fail))
  [ "$fail" -eq 0 ] || status=1
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DNPC_SANITIZE=ON -DNPC_BENCH=OFF

echo "$passed passed, $failed failed"
exit $status
