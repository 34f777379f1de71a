#!/usr/bin/env bash
# Fuzzes every target for SECONDS seconds (default 60), all at once. What
# they find stays under build-fuzz/found/ (with the logs and the crash
# artifacts); only with --merge is it merged into the committed corpus of
# each target, which the fuzzers otherwise only read.
# A crash input that is kept goes into fuzz/corpus/<target>/ as crash-<what>:
# the merge keeps it, and the replay test of the target guards it.
# Usage: fuzz/run.sh [--merge] [SECONDS]
set -euo pipefail
merge=0
seconds=60
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    *[!0-9]*|'') echo "usage: fuzz/run.sh [--merge] [SECONDS]" >&2; exit 2 ;;
    *) seconds="$arg" ;;
  esac
done
# libFuzzer takes 0 as no limit at all.
[ "$seconds" -gt 0 ] || { echo "fuzz/run.sh: SECONDS must be at least 1" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build-fuzz"
targets=(parse_number answers record_reader record_round_trip program)

max_len() {
  case "$1" in
    record_reader) echo 8192 ;;
    parse_number|answers) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

. "$root/scripts/deps.sh"
npc_need_packages || exit 1
npc_need clang++=clang || exit 1
# libFuzzer and the sanitizers' run-time come in a package of their own.
fuzzer="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
major="$(clang++ -dumpversion | cut -d. -f1)"
npc_need "$fuzzer=libclang-rt-$major-dev" || exit 1

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DNPC_FUZZ=ON -DNPC_TESTS=OFF -DNPC_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# The file targets write a file per input: memory is much faster than disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/found/$t" "$here/corpus/$t"
  dict=()
  [ -f "$here/$t.dict" ] && dict=("-dict=$here/$t.dict")
  # New inputs go to the scratch corpus; the committed one is only read.
  "$build/fuzz/fuzz_$t" "$build/found/$t" "$here/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$(max_len "$t")" \
    -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: FAILED, see $build/logs/${targets[$i]}.log and $build/artifacts/"
    status=1
  fi
done

# With --merge the committed corpus is rebuilt as the handwritten seeds, the
# kept crash inputs, and the smallest set of other inputs that covers the rest
# (edges only, not hit counts, which keeps it to a few hundred files).
for t in "${targets[@]}"; do
  [ "$merge" -eq 1 ] || break
  merged="$build/merged/$t"
  rm -rf "$merged" && mkdir -p "$merged"
  find "$here/corpus/$t" -maxdepth 1 -type f \( -name 'seed-*' -o -name 'crash-*' \) -exec cp {} "$merged/" \;
  "$build/fuzz/fuzz_$t" -merge=1 -use_counters=0 -max_len="$(max_len "$t")" -rss_limit_mb=2048 -timeout=10 \
    "$merged" "$here/corpus/$t" "$build/found/$t" >"$build/logs/$t.merge.log" 2>&1 ||
    { echo "fuzz_$t: merge failed, see $build/logs/$t.merge.log"; status=1; continue; }
  find "$here/corpus/$t" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'crash-*' -delete
  find "$merged" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'crash-*' -exec cp {} "$here/corpus/$t/" \;
done

for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo '?')"
  files="$(find "$here/corpus/$t" -maxdepth 1 -type f | wc -l)"
  bytes="$(du -sb "$here/corpus/$t" | cut -f1)"
  found="$(find "$build/found/$t" -maxdepth 1 -type f | wc -l)"
  echo "fuzz_$t: $runs executions, corpus $files files ($bytes bytes), $found found in build-fuzz/found/$t"
done
[ "$merge" -eq 1 ] || echo "The committed corpus is unchanged; fuzz/run.sh --merge SECONDS merges what was found."
exit $status
