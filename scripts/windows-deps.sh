#!/usr/bin/env bash
# Prepares what the Windows build needs, all from Debian, cached in a folder of the build:
#   include/nlohmann/   nlohmann-json (header only; never the host's /usr/include as a whole)
#   include/boost/      Boost's headers (Asio and Beast are header-only)
#   curl/               a static libcurl with the Schannel backend, HTTP(S) only, from Debian's
#                       curl source
# Library sources are downloaded into the folder and never committed.
#   scripts/windows-deps.sh [folder]      (default build-windows/deps)
set -euo pipefail
cd "$(dirname "$0")/.."
deps=$(realpath -m "${1:-build-windows/deps}")
host=x86_64-w64-mingw32
mkdir -p "$deps/include" "$deps/src"

if [ ! -f "$deps/include/nlohmann/json.hpp" ]; then
  cp -r /usr/include/nlohmann "$deps/include/"
fi
if [ ! -f "$deps/include/boost/version.hpp" ]; then
  cp -r /usr/include/boost "$deps/include/"
fi

if [ ! -f "$deps/curl/lib/libcurl.a" ]; then
  scripts/debian-source.sh curl "$deps/src"
  rm -rf "$deps/src/curl-build"
  mkdir -p "$deps/src/curl-build"
  tar -xf "$deps/src"/curl_*.orig.tar.gz -C "$deps/src/curl-build" --strip-components=1
  (
    cd "$deps/src/curl-build"
    ./configure --quiet --host=$host --prefix="$deps/curl" --disable-shared --enable-static \
      --with-schannel --without-openssl --without-zlib --without-brotli --without-zstd \
      --without-libidn2 --without-libpsl --without-nghttp2 --without-libssh2 --without-librtmp \
      --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
      --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
      --disable-gopher --disable-mqtt --disable-manual --disable-alt-svc --disable-hsts \
      CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib
    make -s -C lib -j "$(nproc)"
    make -s -C lib install
    make -s -C include install
  )
fi
echo "$deps"
