#!/usr/bin/env bash
# The Windows pass: the programs of the Windows build (scripts/bootstrap-windows) under Wine, in
# a Wine prefix of this run's own.
#   tests/windows/wine_test.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
# - the core unit tests (tq_core_tests.exe).
set -euo pipefail
cd "$(dirname "$0")/../.."
WIN=$(realpath "${1:-build-win}")
LINUX=$(realpath "${2:-build}")

WORK=$(mktemp -d /tmp/tq-wine.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine: nothing asks to install them
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

passed=0
failed=0
check() {  # check NAME COMMAND...: runs a step, counts it
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

start=$(date +%s)
wine wineboot -i >/dev/null 2>&1
echo "-- Wine prefix ready ($(($(date +%s) - start)) s)"

echo "-- core unit tests under Wine"
check core-tests wine "$WIN/tests/tq_core_tests.exe" --gtest_brief=1

echo "$passed passed, $failed failed"
((failed == 0))
