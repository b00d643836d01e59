#!/usr/bin/env bash
# Cross-builds lumivane.exe with mingw-w64 and runs its tests under Wine.
#   scripts/windows.sh          build-windows/src/cli/lumivane.exe, then the tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/windows-deps.sh build-windows/deps >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

# A private Wine prefix, and one wineserver kept running so that each test starts quickly.
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
# Starts Wine's own services now, detached from ctest: a service that inherited the pipes of a
# test's output would keep them open and stall ctest.
wineboot --init </dev/null >/dev/null 2>&1
ctest --preset windows -j "$(nproc)"
