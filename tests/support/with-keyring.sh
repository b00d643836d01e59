#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked Secret Service (a fresh
# gnome-keyring in a throw-away home), so that tests can store and read credentials for real.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' keyring "$@"
