#!/usr/bin/env bash
# Builds the editor if needed (without the tests: only the build packages are
# needed), then starts it in the folder given as the first argument, or in
# ${XDG_DATA_HOME:-$HOME/.local/share}/npcedit, so that the record files
# never land in the checkout.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/scripts/deps.sh"
npc_need_packages >&2
build="$here/build-run"
# A folder of its own with its options given each time: the test builds and
# this one never change each other's configuration.
if [ ! -f "$build/build.ninja" ]; then
  mkdir -p "$build"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNPC_TESTS=OFF -DNPC_BENCH=OFF -DNPC_FUZZ=OFF -DNPC_SANITIZE=OFF -DNPC_WERROR=OFF -DNPC_STATIC_RUNTIME=OFF \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
fi
cmake --build "$build" --target npcedit >/dev/null
if [ $# -ge 1 ]; then
  folder="$1"
else
  data="${XDG_DATA_HOME:-${HOME:?run.sh: set HOME, or name a folder: ./run.sh FOLDER}/.local/share}"
  folder="$data/npcedit"
  echo "run.sh: the record files are in $folder" >&2
fi
mkdir -p "$folder"
cd "$folder"
exec "$build/npcedit"
