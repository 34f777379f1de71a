#!/usr/bin/env bash
# check_install.sh on stages it must refuse: it stops before cmake is ever
# called, and leaves what it refused as it was. A stand-in mktemp gives the
# stage and a stand-in cmake records any call, so that even a regression
# installs nothing.
# Usage: check_stage_refusals.sh CHECK_INSTALL_SCRIPT
set -uo pipefail
script="$1"
work="$(mktemp -d)" || { echo "stage refusals: no work folder"; exit 1; }
case "$work" in /?*) ;; *) echo "stage refusals: odd work folder '$work'"; exit 1 ;; esac
trap 'rm -rf -- "$work"' EXIT
mkdir "$work/bin" "$work/full"
touch "$work/full/keep" "$work/file"
ln -s / "$work/root-link"
cat >"$work/bin/mktemp" <<'STUB'
#!/bin/sh
[ "$STUB_STAGE" = fail ] && exit 1
printf '%s\n' "$STUB_STAGE"
STUB
cat >"$work/cmake" <<STUB
#!/bin/sh
touch "$work/cmake-called"
STUB
chmod +x "$work/bin/mktemp" "$work/cmake"

failed=0
# STAGE (what mktemp gives; "fail": mktemp fails) and the refusal expected.
check() {
  local stage="$1" expected="$2" out status
  rm -f "$work/cmake-called"
  out="$(STUB_STAGE="$stage" PATH="$work/bin:$PATH" "$script" "$work/cmake" "$work" "$work" 2>&1)"
  status=$?
  if [ "$status" -eq 0 ] || [ -e "$work/cmake-called" ] || [[ "$out" != *"$expected"* ]]; then
    echo "stage refusals: stage '$stage': status $status, cmake $([ -e "$work/cmake-called" ] && echo called || echo 'not called'), said: $out"
    failed=1
  fi
}
check fail "no stage could be made"
check "" "refusing an empty stage"
check / "refusing the stage '/'"
check // "refusing the stage '//'"
check "$work/root-link" "which is the root"
check "$work/file" "is no directory"
check "$work/full" "is not empty"
[ -e "$work/full/keep" ] || { echo "stage refusals: a refused stage was emptied"; failed=1; }
# The real mktemp, in a folder that does not exist.
rm -f "$work/cmake-called"
out="$(NPC_STAGE_PARENT="$work/missing" "$script" "$work/cmake" "$work" "$work" 2>&1)"
if [ $? -eq 0 ] || [ -e "$work/cmake-called" ] || [[ "$out" != *"no stage could be made"* ]]; then
  echo "stage refusals: a stage in a missing folder: $out"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "stage refusals: every stage refused before cmake"
exit "$failed"
