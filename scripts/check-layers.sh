#!/usr/bin/env bash
# Fails when a file includes a header of a layer it may not use, and names the line.
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# Each folder, then the include prefixes its files may use besides their own folder's. The layers
# stand one on another: a folder may use the ones below it, never one above.
rules=(
  "src/base:"
  "src/platform:base"
  "src/core:base platform"
  "src/mcp:base platform core"
  "src/cli:base platform core mcp"
  "sandbox:base platform core"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  allowed="${folder#src/} ${rule#*:}"
  while IFS= read -r hit; do
    prefix=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ " $allowed " != *" $prefix "* ]]; then
      echo "$hit: $folder may not include from $prefix/" >&2
      status=1
    fi
  done < <(git grep -nE '^#include "[a-z_]+/' -- "$folder" || true)
done
exit "$status"
