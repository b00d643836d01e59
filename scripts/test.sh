#!/usr/bin/env bash
# Builds and runs every test.   scripts/test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh "$@"
preset=default
[ "${1:-}" = "--sanitize" ] && preset=sanitize
ctest --preset "$preset" -j "$(nproc)"
