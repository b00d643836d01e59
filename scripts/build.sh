#!/usr/bin/env bash
# Configures and builds lumivane, its sandbox brokerage and the tests, from CMakePresets.json.
#   scripts/build.sh [--sanitize]    build/ (or build-sanitize/ with ASan and UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=default
[ "${1:-}" = "--sanitize" ] && preset=sanitize
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
