#!/bin/sh
# Inside a D-Bus session: starts a gnome-keyring Secret Service unlocked with PASSWORD (a wrong one
# leaves an existing keyring locked), waits until it owns its bus name, runs the command, then
# stops and reaps the daemon and passes the command's exit status through.
#   keyring-daemon.sh PASSWORD COMMAND [ARG...]
set -u
password=$1
shift
printf %s "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
daemon=$!
# A generous deadline: a busy machine may take a while to start it.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$daemon" 2>/dev/null; then
    echo "keyring-daemon.sh: the keyring daemon did not start" >&2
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
exit "$status"
