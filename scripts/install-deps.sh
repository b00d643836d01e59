#!/usr/bin/env bash
# Installs the Debian packages that a job needs. Safe to run again.
#   scripts/install-deps.sh demo    building lumivane and its sandbox, and running the demo
#   scripts/install-deps.sh tests   that, and what the tests need
#   scripts/install-deps.sh [all]   that, and what the other builds of CI and the benchmarks need
set -euo pipefail
group=${1:-all}
case $group in
  demo | tests | all) ;;
  *) sed -n '3,5s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
esac

# Building lumivane and its sandbox, and the demo: a private Secret Service and the command-line
# tools around it.
packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libcurl4-openssl-dev libboost1.81-dev libsecret-1-dev libssl-dev
  ca-certificates dbus gnome-keyring libsecret-tools
)
if [ "$group" != demo ]; then
  packages+=(
    libgtest-dev libgmock-dev openssl
    # The user guide's test: it compiles the guide's Python example and runs its curl commands.
    python3 curl
  )
  # The interop tests drive lumivane with MCP clients and hosts from the npm registry.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi
if [ "$group" = all ]; then
  packages+=(
    # The Windows executables: cross compiler, Wine to test them, and what building curl needs.
    g++-mingw-w64-x86-64-posix wine wine64 make
    # The sanitizer build and the fuzz targets: clang 14 and its libFuzzer and sanitizer runtimes.
    clang-14 libclang-rt-14-dev
    # The checks of CI: formatting.
    clang-format
    # The benchmarks: Google Benchmark, a load generator, and nginx answering from memory as the
    # floor for HTTP.
    libbenchmark-dev wrk nginx-light
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
