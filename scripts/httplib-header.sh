#!/usr/bin/env bash
# Puts cpp-httplib's full single header, from Debian's source package, at <folder>/include/httplib.h
# (the source goes to <folder>/src). Does nothing when it is already there.
#   scripts/httplib-header.sh <folder>
set -euo pipefail
folder=$(realpath -m "$1")
[ -f "$folder/include/httplib.h" ] && exit 0
"$(dirname "$0")/debian-source.sh" cpp-httplib "$folder/src"
tar -xf "$folder/src"/cpp-httplib_*.orig.tar.* -C "$folder/src" --wildcards '*/httplib.h'
mkdir -p "$folder/include"
find "$folder/src" -mindepth 2 -maxdepth 2 -name httplib.h -exec cp {} "$folder/include/" \;
