#!/usr/bin/env bash
# A counter file of 1 GB of digits: the run must end with "Out of string
# space" and stay small while it reads. Prints one result line.
# Usage: big_counter.sh [binary] (default: build/npcedit)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$here/scripts/deps.sh"
npc_need /usr/bin/time=time || exit 1
binary="$(realpath -e "${1:-$here/build/npcedit}" 2>/dev/null)" && [ -x "$binary" ] ||
  { echo "big counter: no program at ${1:-$here/build/npcedit} (build it first, or name it)"; exit 1; }
limit_kb=16384
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

head -c 1G </dev/zero | tr '\0' '1' >"$work/npcs.txt"
printf 'n\n1\n' >"$work/in"
( cd "$work" && /usr/bin/time -v "$binary" <in >out 2>time.log )
status=$?
peak_kb="$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.log")"
if grep -q $'\r\nOut of string space in module' "$work/out" && [ "$status" -eq 1 ] &&
   [ "${peak_kb:-999999}" -lt "$limit_kb" ] && [ "$(stat -c %s "$work/npcs.txt")" -eq 1073741824 ]; then
  echo "big counter: PASS (report Out of string space, exit $status, peak ${peak_kb} kB < ${limit_kb} kB, counter intact)"
else
  echo "big counter: FAIL (exit $status, peak ${peak_kb:-?} kB, output: $(tr -d '\r' <"$work/out" | tail -c 200))"
  exit 1
fi
