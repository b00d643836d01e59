#!/usr/bin/env bash
# Installs the Debian packages that building and testing lumivane needs. Safe to run again.
set -euo pipefail

# What building lumivane and running its tests needs.
packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libcurl4-openssl-dev libboost1.81-dev libsecret-1-dev
  libgtest-dev libgmock-dev
  openssl ca-certificates libssl-dev
  # Tests and the demo: a private Secret Service and the command-line tools around it.
  dbus gnome-keyring libsecret-tools
  # The user guide's test: it compiles the guide's Python example and runs its curl commands.
  python3 curl
)
# The interop tests drive lumivane with MCP clients and hosts from the npm registry.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

# The extras, for the other builds of CI and for measuring.
packages+=(
  # The Windows executable: cross compiler, Wine to test it, and what building curl needs.
  g++-mingw-w64-x86-64-posix wine wine64 make
  # The sanitizer build and the fuzz targets: clang 14 and its libFuzzer and sanitizer runtimes.
  clang-14 libclang-rt-14-dev
  # The checks of CI: formatting.
  clang-format
  # The benchmarks: Google Benchmark, a load generator, and nginx answering from memory as the
  # floor for HTTP.
  libbenchmark-dev wrk nginx-light
)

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
