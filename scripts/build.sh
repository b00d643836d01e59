#!/usr/bin/env bash
# Configures and builds lumivane, its sandbox brokerage and the tests.
#   scripts/build.sh [--sanitize]    build/ (or build-sanitize/ with ASan and UBSan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  # clang builds the unoptimised, instrumented code in half the time g++ takes; the plain build
  # keeps g++ and its warnings.
  flags=(-DLUMIVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
