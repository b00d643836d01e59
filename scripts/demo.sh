#!/usr/bin/env bash
# The main job end to end: builds lumivane and its sandbox brokerage (not the tests), starts the
# sandbox, keeps demo keys in a private Secret Service, and runs a real MCP session over stdio
# that calls all ten tools, including a dry-run order and a live order that the trading guard
# refuses. Everything it starts is stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
exec tests/support/with-keyring.sh scripts/demo-session.sh
