#!/usr/bin/env bash
# Builds the editor if needed, then starts it in the current directory or in
# the folder given as the first argument.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
npc_need_packages >&2
if [ ! -f "$here/build/build.ninja" ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$here/build" --target npcedit >/dev/null
if [ $# -ge 1 ]; then
  mkdir -p "$1"
  cd "$1"
fi
exec "$here/build/npcedit"
