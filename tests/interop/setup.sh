#!/bin/sh
# Installs the npm packages that a folder of package files pins (this one by default: the interop
# client and its MCP SDK) into a folder of the build, again only when the lock file changed.
#   setup.sh <folder> [<package folder>]
set -eu
here=$(cd "${2:-$(dirname "$0")}" && pwd)
mkdir -p "$1"
cd "$1"
cp "$here/package.json" "$here/package-lock.json" .
for script in "$here"/*.mjs; do
  [ -e "$script" ] && cp "$script" .
done
if ! cmp -s package-lock.json node_modules/.installed-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.installed-lock
fi
