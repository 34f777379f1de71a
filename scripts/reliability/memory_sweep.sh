#!/usr/bin/env bash
# Runs the editor under address-space limits from FROM to TO KiB in steps of
# STEP, answering "y" and then ending its input, and checks that every run
# either fails to load at all, or ends with a fatal report and status 1
# ("Out of memory" where the memory ran out, "Input past end of file" where
# it did not): never an abort, a crash or a run without its report.
# Usage: memory_sweep.sh [BINARY [FROM TO STEP]]   (default build/npcedit;
# plain builds only: a sanitized build cannot start under such limits)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="$(realpath -e "${1:-$here/build/npcedit}" 2>/dev/null)" && [ -x "$binary" ] ||
  { echo "memory sweep: no program at ${1:-$here/build/npcedit} (build it first, or name it)"; exit 1; }
from="${2:-3000}" to="${3:-8000}" step="${4:-8}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
report='^(Out of memory|Input past end of file) in module TOVRA    at address [0-9A-F]{4}:[0-9A-F]{4}$'
bad=0 loaded=0 memory=0 ended=0
for ((k = from; k <= to; k += step)); do
  rm -f npcs.txt
  printf 'y\n' | bash -c "ulimit -v $k; exec \"$binary\"" >out 2>err
  status=$?
  last="$(tr -d '\r' <out | tail -n 1)"
  if [ "$status" -eq 127 ] && [ ! -s out ]; then
    loaded=$((loaded + 1))   # the loader itself found no room
  elif [ "$status" -eq 1 ] && grep -Eq "$report" <<<"$last"; then
    case "$last" in Out*) memory=$((memory + 1)) ;; *) ended=$((ended + 1)) ;; esac
  else
    bad=$((bad + 1))
    echo "limit ${k} KiB: status $status, last line '$last', stderr '$(head -c 200 err)'"
  fi
done
echo "memory sweep ${from}..${to} KiB step ${step}: $loaded not loaded, $memory Out of memory, $ended ran to the end, $bad wrong"
[ "$bad" -eq 0 ]
