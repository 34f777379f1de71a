#!/usr/bin/env bash
# Both start-up measurements, once. Not part of the tests.
# usage: scripts/perf/run.sh [BINARY]   (default: build/npcedit)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../../build/npcedit}"
python3 "$here/first_prompt.py" "$binary" 20
python3 "$here/scripted_run.py" "$binary" 200
