#!/usr/bin/env bash
# Builds twice (plain, and with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test on both builds, so each test counts once per build.
# Ends with the names of what was skipped (with the reasons) and of what
# failed, if anything was, and then one line: N passed, M failed, K skipped.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
. "$here/scripts/deps.sh"
npc_need_packages tests || exit 1
npc_matrix_tools
jobs="$(nproc 2>/dev/null || echo 2)"

. "$here/scripts/test_summary.sh"
run_build() {
  local dir="$1"; shift
  echo "== build $dir"
  mkdir -p "$here/$dir"
  # Every option is passed each time, so that no cached choice of an
  # earlier configure leaves a part out.
  if ! cmake -S "$here" -B "$here/$dir" -G Ninja -DNPC_WERROR=ON -DNPC_TESTS=ON -DNPC_FUZZ=OFF -DNPC_STATIC_RUNTIME=OFF "$@" \
      >"$here/$dir/configure.log" 2>&1; then
    cat "$here/$dir/configure.log"; npc_summary_add_failure "$dir: configure"; return
  fi
  if ! cmake --build "$here/$dir" -j "$jobs"; then
    npc_summary_add_failure "$dir: build"; return
  fi
  echo "== tests $dir"
  local log="$here/$dir/ctest.log"
  ctest --test-dir "$here/$dir" -j "$jobs" --output-on-failure --timeout 600 2>&1 | tee "$log"
  npc_summary_add_run "$dir" "$log" "$here/$dir/Testing/Temporary/LastTest.log"
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNPC_SANITIZE=OFF -DNPC_BENCH=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DNPC_SANITIZE=ON -DNPC_BENCH=OFF

npc_summary_print
