#!/usr/bin/env bash
# Builds the files users download, into one folder:
#   lumivane.exe, lumivane-sandbox.exe   Windows x86-64 (mingw-w64, static: the system's DLLs only)
#   lumivane, lumivane-sandbox           Linux x86-64
#   cli-latest.json                      the update manifest: this version, and lumivane.exe's address
#   SHA256SUMS                           the sums of all of the above, as sha256sum prints them
# The same commit gives the same bytes wherever and whenever it is built; --verify builds it all a
# second time in other folders and fails unless every sum matches.
#   scripts/release.sh [--url https://…/download] [--out DIR] [--build DIR] [--verify]
#                      [--from-test-builds]
# Defaults: the download folder the update check names today, dist/, build-release/.
# --from-test-builds takes the files from the test builds, build/ and build-windows/, configured
# with LUMIVANE_RELEASE=ON (as CI does), so that the files shipped are the ones tested.
set -euo pipefail
cd "$(dirname "$0")/.."

url=""
out=dist
build=build-release
verify=false
from_tests=false
while (($#)); do
  case $1 in
    --from-test-builds) from_tests=true; shift ;;
    --url) url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --verify) verify=true; shift ;;
    *) sed -n '2,14s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
  esac
done
if $from_tests && [ -n "$url" ]; then
  echo "release.sh: --url needs builds of their own, not --from-test-builds" >&2
  exit 2
fi

# Every file is compiled here and now: a compiler cache would hand the second build the first
# one's objects and hide a difference between them.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
[ -z "$(git status --porcelain 2>/dev/null)" ] ||
  echo "release.sh: the tree has uncommitted changes; these files are not of a commit" >&2

# The Windows libraries are built once and shared with scripts/windows.sh.
deps=$(scripts/windows-deps.sh build-windows/deps)

# Builds the release in the build folders $1 (Linux) and $2 (Windows), afresh unless $3 is "kept",
# and gathers the files in the folder $4.
release() {
  local linux=$1 windows=$2 fresh=$3 to=$4
  local settings=(-DLUMIVANE_WINDOWS_DEPS="$deps")
  [ -n "$url" ] && settings+=(-DLUMIVANE_DOWNLOAD_URL="$url")
  rm -rf "$to"
  if [ "$fresh" = kept ]; then
    for folder in "$linux" "$windows"; do
      grep -qx 'LUMIVANE_RELEASE:BOOL=ON' "$folder/CMakeCache.txt" 2>/dev/null || {
        echo "release.sh: $folder is not a build with LUMIVANE_RELEASE=ON" >&2
        exit 1
      }
    done
  else
    rm -rf "$linux" "$windows"
    cmake --preset release-linux -B "$linux" "${settings[@]}" >/dev/null
    cmake --preset release-windows -B "$windows" "${settings[@]}" >/dev/null
  fi
  for folder in "$linux" "$windows"; do
    cmake --build "$folder" -j "$(nproc)" --target lumivane lumivane-sandbox
  done
  mkdir -p "$to"
  cp "$linux/src/cli/lumivane" "$linux/sandbox/lumivane-sandbox" \
    "$windows/src/cli/lumivane.exe" "$windows/sandbox/lumivane-sandbox.exe" \
    "$windows/cli-latest.json" "$to/"
  (cd "$to" && sha256sum lumivane lumivane-sandbox lumivane.exe lumivane-sandbox.exe \
    cli-latest.json >SHA256SUMS)
  # The manifest names the version the files say they are.
  local version
  version=$("$to/lumivane" --version)
  grep -qF "\"version\":\"${version#lumivane }\"" "$to/cli-latest.json" || {
    echo "release.sh: $to/cli-latest.json does not name $version" >&2
    exit 1
  }
}

if $from_tests; then
  release build build-windows kept "$out"
else
  release "$build/linux" "$build/windows" fresh "$out"
fi
cat "$out/SHA256SUMS"
if $verify; then
  release "$build-again/linux" "$build-again/windows" fresh "$out-again"
  if ! diff "$out/SHA256SUMS" "$out-again/SHA256SUMS"; then
    echo "release.sh: two builds of this commit differ" >&2
    exit 1
  fi
  rm -rf "$build-again" "$out-again"
  echo "release.sh: a second build in other folders gave the same bytes"
fi
