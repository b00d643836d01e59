# Sourced by the Wine tests that start lumivane.exe --http and other programs in the background:
# a work folder, the background processes (`started PID`) stopped and reaped at the end, the keys
# HTTP mode asked for removed again, `fail` and `wait_for_line`.
work=$(mktemp -d)
background=()
started() { background+=("$1"); }
cleanup() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # HTTP mode keeps the keys it asked for; the other Wine tests expect an empty store.
  wine reg delete 'HKCU\Software\Wine\Credential Manager' /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Says what failed, with what lumivane.exe (and any other program whose output is named) wrote to
# standard error, and ends the test.
fail() {
  echo "$1"
  for file in "$work"/*err; do
    [ -s "$file" ] && { echo "$(basename "$file"):"; cat "$file"; }
  done
  exit 1
}

# Polls until the file has a line matching the extended pattern, for at most a minute.
wait_for_line() {
  for _ in $(seq 600); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no line '$2' in $1"
}
