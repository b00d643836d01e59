#!/usr/bin/env bash
# Prepares what the Windows build needs, all from Debian, cached in a folder of the build:
#   include/nlohmann/   nlohmann-json (header only; never the host's /usr/include as a whole)
#   include/httplib.h   cpp-httplib's full single header, from Debian's source package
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

# A private apt configuration with the deb-src twins of this machine's own deb entries, so that
# the machine's apt setup is left untouched.
apt_dir=$deps/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1")
fetch_source() {  # package
  if ! ls "$deps/src/$1"_*.orig.tar.* >/dev/null 2>&1; then
    if [ ! -d "$apt_dir/lists" ]; then
      mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list 2>/dev/null >"$apt_dir/sources.list" || true
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
      done
      for f in /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >"$apt_dir/parts/$(basename "$f")"
      done
      apt-get "${apt_opts[@]}" update -qq
    fi
    # apt's download user cannot write into the build folder; the download runs as the caller.
    (cd "$deps/src" && apt-get "${apt_opts[@]}" -o APT::Sandbox::User=root source --download-only -qq "$1")
  fi
}

if [ ! -f "$deps/include/httplib.h" ]; then
  fetch_source cpp-httplib
  tar -xf "$deps/src"/cpp-httplib_*.orig.tar.* -C "$deps/src" --wildcards '*/httplib.h'
  find "$deps/src" -mindepth 2 -maxdepth 2 -name httplib.h -exec cp {} "$deps/include/httplib.h" \;
fi

if [ ! -f "$deps/curl/lib/libcurl.a" ]; then
  fetch_source curl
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
