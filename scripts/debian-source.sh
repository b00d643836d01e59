#!/usr/bin/env bash
# Downloads a Debian source package (its .dsc and tarballs) into a folder, through a private apt
# configuration that holds the deb-src twins of this machine's own deb entries, so that the
# machine's apt setup is left untouched.   scripts/debian-source.sh <package> <folder>
set -euo pipefail
package=$1
folder=$(realpath -m "$2")
mkdir -p "$folder"
if ls "$folder/${package}"_*.orig.tar.* >/dev/null 2>&1; then exit 0; fi

apt_dir=$folder/.apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
if [ ! -d "$apt_dir/lists" ]; then
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list" 2>/dev/null || true
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  apt-get "${apt_opts[@]}" update -qq
fi
(cd "$folder" && apt-get "${apt_opts[@]}" source --download-only -qq "$package")
