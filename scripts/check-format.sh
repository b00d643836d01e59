#!/usr/bin/env bash
# Fails when a C or C++ file of the project is not as .clang-format writes it, and names it.
#   scripts/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
