# The counts of test.sh over its ctest runs, and its last lines; sourced by
# test.sh and by the test of this file.
#   npc_summary_add_run LABEL OUTPUT LAST_TEST_LOG   one ctest run: what it
#       printed, and its Testing/Temporary/LastTest.log for the reasons of
#       skips; returns 1 when the output holds no summary line
#   npc_summary_add_failure TEXT                     a failure outside ctest
#   npc_summary_print                                the skipped and failed
#       names, then "N passed, M failed, K skipped"; returns 1 on a failure
npc_passed=0 npc_failed=0 npc_skipped=0 npc_failures=() npc_skips=()

npc_summary_add_failure() {
  npc_failed=$((npc_failed + 1))
  npc_failures+=("$1")
}

npc_summary_add_run() {
  local label="$1" output="$2" details="$3" line total failed skipped=0 name reason
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$output" | tail -n 1)"
  if [ -z "$line" ]; then
    npc_summary_add_failure "$label: ctest gave no summary"
    return 1
  fi
  failed="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  # ctest lists them as "  12 - Name (Failed)" after its summary.
  while IFS= read -r name; do
    npc_failures+=("$label: $name")
  done < <(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]\+[0-9]\+ - //p' "$output")
  # ... and the skipped ones as "  12 - Name (Skipped)"; its summary counts
  # them as passed. The reason is the line GoogleTest prints after
  # "Skipped" in the test's output.
  while IFS= read -r name; do
    reason="$(awk -v want="$name" '
      /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); current = $0; grab = 0; next }
      current == want && grab { print; exit }
      current == want && /: Skipped$/ { grab = 1 }' "$details" 2>/dev/null)"
    npc_skips+=("$label: $name: ${reason:-no reason given}")
    skipped=$((skipped + 1))
  done < <(sed -n '/^The following tests did not run:/,/^[^[:space:]]/s/^[[:space:]]\+[0-9]\+ - \(.*\) ([A-Za-z ]*)$/\1/p' "$output")
  npc_passed=$((npc_passed + total - failed - skipped))
  npc_failed=$((npc_failed + failed))
  npc_skipped=$((npc_skipped + skipped))
}

npc_summary_print() {
  if [ ${#npc_skips[@]} -gt 0 ]; then
    echo "== skipped"
    printf '  %s\n' "${npc_skips[@]}"
  fi
  if [ ${#npc_failures[@]} -gt 0 ]; then
    echo "== failed"
    printf '  %s\n' "${npc_failures[@]}"
  fi
  echo "$npc_passed passed, $npc_failed failed, $npc_skipped skipped"
  [ "$npc_failed" -eq 0 ]
}
