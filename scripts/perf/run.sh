#!/usr/bin/env bash
# Both start-up measurements, once. Not part of the tests.
# usage: scripts/perf/run.sh [BINARY]   (default: build/npcedit)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../deps.sh"
# The scripted run compiles a minimal C program to compare with.
npc_need python3=python3 cc=gcc
binary="${1:-$here/../../build/npcedit}"
[ -x "$binary" ] || { echo "perf: no program at $binary (build it first, or name it)" >&2; exit 1; }
python3 "$here/first_prompt.py" "$binary" 20
python3 "$here/scripted_run.py" "$binary" 200
