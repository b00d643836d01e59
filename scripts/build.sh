#!/usr/bin/env bash
# Configures and builds lumivane, its sandbox brokerage and the tests.
#   scripts/build.sh [--sanitize]    build/ (or build-sanitize/ with ASan and UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags=(-DLUMIVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
