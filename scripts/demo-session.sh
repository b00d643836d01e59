#!/usr/bin/env bash
# One MCP session against the sandbox brokerage; run by demo.sh inside a private keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
build/sandbox/lumivane-sandbox >"$work/sandbox.out" &
sandbox=$!
trap 'kill $sandbox 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/sandbox.out" ] && break; sleep 0.1; done
url=$(head -n1 "$work/sandbox.out")
echo "sandbox brokerage: $url"

# The keys live in the credential store, as set-up would leave them.
printf 'demo-app-key' | secret-tool store --label=appkey.Lumivane service Lumivane username appkey
printf 'demo-secret' | secret-tool store --label=appsecretkey.Lumivane service Lumivane username appsecretkey

call() {  # id, tool, arguments
  printf '{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' "$1" "$2" "$3"
}
{
  echo '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"demo","version":"1"}}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  echo '{"jsonrpc":"2.0","id":2,"method":"tools/list"}'
  call 3 search_symbols '{"query":"미르"}'
  call 4 get_quote '{"symbol":"005930"}'
  call 5 get_multi_quote '{"symbols":["005930","000660","263750"]}'
  call 6 get_orderbook '{"symbol":"000660"}'
  call 7 get_chart '{"symbol":"005930","period":"day","count":5}'
  call 8 get_balance '{"account":"12345678-01"}'
  call 9 get_deposit '{"account":"12345678-01"}'
  call 10 place_order '{"account":"12345678-01","symbol":"005930","side":"buy","quantity":10,"price":70000,"dry_run":true}'
  call 11 place_order '{"account":"12345678-01","symbol":"005930","side":"buy","quantity":10,"price":70000}'
  call 12 revise_order '{"account":"12345678-01","order_no":"0000000001","quantity":5,"price":69900,"dry_run":true}'
  call 13 cancel_order '{"account":"12345678-01","order_no":"0000000001","dry_run":true}'
} >"$work/requests"

HOME="$work" TEVRA_API_BASE_URL="$url" build/src/cli/lumivane --stdio <"$work/requests" >"$work/responses"

grep -v '"method":"notifications/' "$work/requests" >"$work/answered"
exec 3<"$work/responses"
while IFS= read -r request; do
  IFS= read -r response <&3
  echo
  echo "→ $request"
  echo "← $response"
done <"$work/answered"
echo
echo "log ($work/.local/state/Lumivane/cli.log):"
sed 's/^/  /' "$work/.local/state/Lumivane/cli.log"
