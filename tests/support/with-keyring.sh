#!/bin/sh
# Runs a command inside a private D-Bus session that has an unlocked Secret Service (a fresh
# gnome-keyring in a throw-away home), so that tests can store and read credentials for real.
# The keyring daemon is this script's own child: it is stopped and reaped before the session
# ends, the home is removed afterwards, and the command's exit status is passed through.
#   with-keyring.sh COMMAND [ARG...]
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/lumivane-keyring-XXXXXX") || exit 70
trap 'rm -rf "$home"; exit 130' INT TERM

HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
  XDG_RUNTIME_DIR=$home dbus-run-session -- sh -c '
  printf test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  # The Secret Service is there once the daemon owns its bus name (a generous deadline: a busy
  # machine may take a while to start it).
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$daemon" 2>/dev/null; then
      echo "with-keyring.sh: the keyring daemon did not start" >&2
      kill "$daemon" 2>/dev/null
      wait "$daemon" 2>/dev/null
      exit 70
    fi
    sleep 0.05
  done
  "$@"
  status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit "$status"' keyring "$@"
status=$?
rm -rf "$home" 2>/dev/null || true
exit "$status"
