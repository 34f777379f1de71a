#!/usr/bin/env bash
# valgrind memcheck over whole runs of the editor with redirected streams:
# a first run, an editing round, a fatal "File not found" and a break byte.
# Prints one result line: "valgrind: no errors" or the findings.
# Usage: valgrind.sh [binary] (default: build/npcedit)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$here/scripts/deps.sh"
npc_need valgrind=valgrind || exit 1
binary="$(realpath -e "${1:-$here/build/npcedit}" 2>/dev/null)" && [ -x "$binary" ] ||
  { echo "valgrind: no program at ${1:-$here/build/npcedit} (build it first, or name it)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

answers=$'Ann\nHi\na\nb\nc\nd\ne\n500\n10\n0\n1000\n3\n7\n2\n4\n1\n-100\n5\n'
# name|expected exit status|standard input
runs=(
  "first run|0|y"$'\n'"1"$'\n'"$answers"
  "editing round|0|n"$'\n'"2"$'\n'"1"$'\n'"1"$'\n'"Bob"$'\n'"y"$'\n'"1"$'\n'"9"$'\n'"n"$'\n'
  "fatal 53|1|n"$'\n'"2"$'\n'"7"$'\n'
  "break byte|130|n"$'\n'"2"$'\n'"1"$'\n'"1"$'\n'"Bo"$'\x03'
  "second character|0|n"$'\n'"1"$'\n'"$answers"
)

findings=()
count=0
for entry in "${runs[@]}"; do
  name="${entry%%|*}"; rest="${entry#*|}"
  want="${rest%%|*}"; input="${rest#*|}"
  count=$((count + 1))
  printf '%s' "$input" >"$work/in"
  log="$work/valgrind-$count.log"
  ( cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --log-file="$log" "$binary" <in >out )
  status=$?
  if [ "$status" -eq 99 ]; then
    findings+=("$name: $(grep -m1 -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|[0-9,]+ bytes in)' "$log" || echo 'see log')")
    cp "$log" "/tmp/npcedit-valgrind-$count.log" 2>/dev/null
  elif [ "$status" -ne "$want" ]; then
    findings+=("$name: exit status $status, expected $want")
  fi
done

if [ "${#findings[@]}" -eq 0 ]; then
  echo "valgrind: no errors ($count runs: first run, editing rounds, fatal 53, break byte, second character)"
else
  echo "valgrind: ${#findings[@]} of $count runs with findings (logs in /tmp/npcedit-valgrind-*.log)"
  printf '  %s\n' "${findings[@]}"
  exit 1
fi
