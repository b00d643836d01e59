#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked Secret Service (a fresh
# gnome-keyring in a throw-away home), so that tests can store and read credentials for real.
# The keyring daemon is this script's own child: it is stopped and reaped before the session
# ends, the home is removed afterwards, and the command's exit status is passed through.
#   with-keyring.sh COMMAND [ARG...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-keyring-XXXXXX") || exit 70
trap 'rm -rf "$home"; exit 130' INT TERM

HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_RUNTIME_DIR=$home dbus-run-session -- "$here/keyring-daemon.sh" test "$@"
status=$?
rm -rf "$home" 2>/dev/null || true
exit "$status"
