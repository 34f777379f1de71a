#!/usr/bin/env bash
# test.sh's last lines over real ctest runs of a small project with a
# passing, a failing and a skipped test (skipped as GoogleTest reports it):
# a skip is counted as a skip, not as a pass, and named with its reason.
# Usage: check_test_summary.sh CMAKE CTEST SUMMARY_SCRIPT
set -uo pipefail
cmake="$1" ctest="$2" summary="$3"
work="$(mktemp -d)" || { echo "test summary: no work folder"; exit 1; }
trap 'rm -rf -- "$work"' EXIT
fail() { echo "test summary: $*"; exit 1; }

cat >"$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(summary NONE)
enable_testing()
add_test(NAME Suite.Passes COMMAND sh -c "exit 0")
add_test(NAME Suite.Fails COMMAND sh -c "exit 1")
add_test(NAME Suite.Skips COMMAND sh -c "echo '[ RUN      ] Suite.Skips'; echo 'a_test.cpp:12: Skipped'; echo 'needs root to make files of another user'; echo; echo '[  SKIPPED ] Suite.Skips (0 ms)'")
set_tests_properties(Suite.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
PROJECT
"$cmake" -S "$work" -B "$work/b" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure failed"; }
. "$summary"
for label in plain asan; do
  "$ctest" --test-dir "$work/b" -j 2 --output-on-failure >"$work/$label.log" 2>&1
  npc_summary_add_run "$label" "$work/$label.log" "$work/b/Testing/Temporary/LastTest.log" ||
    fail "no ctest summary found in:"$'\n'"$(cat "$work/$label.log")"
done
npc_summary_add_failure "build-x: build"
out="$(npc_summary_print)" && fail "a run with failures printed success"
expected="== skipped
  plain: Suite.Skips: needs root to make files of another user
  asan: Suite.Skips: needs root to make files of another user
== failed
  plain: Suite.Fails (Failed)
  asan: Suite.Fails (Failed)
  build-x: build
2 passed, 3 failed, 2 skipped"
[ "$out" = "$expected" ] || fail "expected:"$'\n'"$expected"$'\n'"printed:"$'\n'"$out"
echo "test summary: skips counted and named"
