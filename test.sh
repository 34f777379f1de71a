#!/usr/bin/env bash
# Builds twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test on both builds, so each test counts once per build.
# Ends with the names of what failed, if anything did, and then one line:
# N passed, M failed.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
jobs="$(nproc 2>/dev/null || echo 2)"

passed=0
failed=0
status=0
failures=()
run_build() {
  local dir="$1"; shift
  echo "== build $dir"
  mkdir -p "$here/$dir"
  # Every option is passed each time, so that no cached choice of an
  # earlier configure leaves a part out.
  if ! cmake -S "$here" -B "$here/$dir" -G Ninja -DNPC_WERROR=ON -DNPC_TESTS=ON -DNPC_FUZZ=OFF "$@" \
      >"$here/$dir/configure.log" 2>&1; then
    cat "$here/$dir/configure.log"; status=1; failed=$((failed + 1)); failures+=("$dir: configure"); return
  fi
  if ! cmake --build "$here/$dir" -j "$jobs"; then
    status=1; failed=$((failed + 1)); failures+=("$dir: build"); return
  fi
  echo "== tests $dir"
  local log="$here/$dir/ctest.log"
  ctest --test-dir "$here/$dir" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$log"
  local line total fail name
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$line" ]; then
    status=1; failed=$((failed + 1)); failures+=("$dir: ctest gave no summary"); return
  fi
  fail="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed=$((passed + total - fail))
  failed=$((failed + fail))
  [ "$fail" -eq 0 ] || status=1
  # ctest lists them as "  12 - Name (Failed)" after its summary.
  while IFS= read -r name; do
    failures+=("$dir: $name")
  done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]\+[0-9]\+ - //p' "$log")
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPC_SANITIZE=OFF -DNPC_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DNPC_SANITIZE=ON -DNPC_BENCH=OFF

if [ ${#failures[@]} -gt 0 ]; then
  echo "== failed"
  printf '  %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
exit $status
