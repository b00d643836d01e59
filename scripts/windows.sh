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
# At the end the server stops, and its socket folder (/tmp/wine-*/server-<device>-<inode>, named
# for the prefix, where only its lock file is left) goes with it.
stop_wine() {
  wineserver -k || true
  wineserver -w || true
  local server
  server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  for folder in "${TMPDIR:-/tmp}"/wine-*/"$server"; do
    [ -d "$folder" ] && rm -f "$folder/lock" && rmdir "$folder" && rmdir "$(dirname "$folder")" 2>/dev/null
  done
  return 0
}
trap stop_wine EXIT
# Starts Wine's own services now, detached from ctest: a service that inherited the pipes of a
# test's output would keep them open and stall ctest.
wineboot --init </dev/null >/dev/null 2>&1
ctest --preset windows -j "$(nproc)"
