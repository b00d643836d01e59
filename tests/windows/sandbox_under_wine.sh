#!/bin/bash
# lumivane-sandbox.exe under Wine, with lumivane.exe pointed at it as the user guide shows a
# Windows user: the sandbox prints its address, a quote comes back through lumivane.exe, and a
# real order with trading on reaches the sandbox exactly once.
#   sandbox_under_wine.sh <lumivane-sandbox.exe> <lumivane.exe>
set -euo pipefail
sandbox_exe=$1
exe=$2
. "$(dirname "$0")/background.sh"

wine "$sandbox_exe" >"$work/sandbox.out" 2>"$work/sandbox.err" &
started $!
wait_for_line "$work/sandbox.out" '^http://127\.0\.0\.1:[0-9]+\s*$'
url=$(head -n 1 "$work/sandbox.out" | tr -d '\r')

# Options this build lacks are refused with a reason, not ignored.
if wine "$sandbox_exe" --tls-cert c.pem --tls-key k.pem >"$work/tls.out" 2>"$work/tls.err"; then
  fail "the sandbox started TLS without OpenSSL"
fi
grep -q 'plain HTTP only' "$work/tls.err" || fail "no reason: $(cat "$work/tls.err")"

token=e0123456789abcdef
printf 'sandbox-key\nsandbox-secret\n' |
  TEVRA_API_BASE_URL=$url TEVRA_ENABLE_TRADING=1 TEVRA_MCP_TOKEN=$token wine "$exe" --http \
    >"$work/out" 2>"$work/err" &
started $!
wait_for_line "$work/out" '^--------------------------------------------'
port=$(sed -nE 's|.*http://127\.0\.0\.1:([0-9]+)/mcp .*|\1|p' "$work/out" | head -n 1)
[ -n "$port" ] || fail "no address: $(cat "$work/out")"

# One tools/call through lumivane.exe; prints its answer.
call() {
  curl -sS --max-time 60 -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}" \
    "http://127.0.0.1:$port/mcp"
}
quote=$(call get_quote '{"symbol":"005930"}')
grep -qF '"isError":false' <<<"$quote" && grep -qF '\"symbol\":\"005930\"' <<<"$quote" ||
  fail "no quote: $quote"
order=$(call place_order \
  '{"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"price":70000}')
grep -qF '"isError":false' <<<"$order" || fail "order refused: $order"
stats=$(curl -sS --max-time 30 "$url/_sandbox/stats")
grep -qF '"/api/v1/trading/kr-stock/order/cash":1' <<<"$stats" || fail "orders seen: $stats"
echo "3 passed, 0 failed"
