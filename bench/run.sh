#!/usr/bin/env bash
# Runs every benchmark and prints the figures as a Markdown table (also kept in
# build-bench/results.md). Benchmarks report; they never fail a build.
#   bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
tests/interop/setup.sh "$out/peer" >/dev/null
cp bench/peer/server.mjs "$out/peer/"

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

lumivane=$out/src/cli/lumivane
driver=$out/bench/bench-driver
floor=$out/bench/bench-floor
peer=("node" "$out/peer/server.mjs")
# An isolated user without a credential store, as a host that runs lumivane before set-up.
export HOME=$work/home
mkdir -p "$HOME"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

ping='{"jsonrpc":"2.0","id":1,"method":"ping"}'
list='{"jsonrpc":"2.0","id":1,"method":"tools/list"}'
dry='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"place_order","arguments":{"account":"12345678-01","symbol":"005930","side":"buy","quantity":1,"dry_run":true}}}'
init='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
n=3000

field() { sed -E "s/.*\"$2\":([0-9.-]+).*/\1/" <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
run() { "$driver" "$@"; }

# The SDK server needs an initialized session before it answers tools calls.
peer_roundtrip() { "$driver" roundtrip "$n" "$1" -- sh -c "(printf '%s\n' '$init' '{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}'; cat) | ${peer[*]} stdio | sed -u 1d"; }

floor_rt=$(run roundtrip $n "$ping" -- "$floor")
lv_ping=$(run roundtrip $n "$ping" -- "$lumivane" --stdio)
lv_list=$(run roundtrip $n "$list" -- "$lumivane" --stdio)
lv_dry=$(run roundtrip $n "$dry" -- "$lumivane" --stdio)
peer_ping=$(peer_roundtrip "$ping")
peer_list=$(peer_roundtrip "$list")
peer_dry=$(peer_roundtrip "$dry")
floor_start=$(run startup 200 "$init" -- "$floor")
lv_start=$(run startup 200 "$init" -- "$lumivane" --stdio)
peer_start=$(run startup 20 "$init" -- "${peer[@]}" stdio)
peak=$(for r in "$lv_ping" "$lv_list" "$lv_dry"; do field "$r" peak_rss_kib; done | sort -n | tail -1)

# HTTP: tools/list from 16 connections with wrk, against lumivane, the peer and the floor: nginx
# answering lumivane's own tools/list bytes from memory.
token=bench-token-0123456789
printf 'bench-key\nbench-secret\n' | TEVRA_MCP_TOKEN=$token "$lumivane" --http >"$work/http.out" 2>&1 &
lv_pid=$!
pids+=($lv_pid)
port_peer=47701
port_nginx=47702
"${peer[@]}" http $port_peer &
pids+=($!)
wait_for() {  # command... : polls until it succeeds, for at most ten seconds
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "not ready: $*" >&2
  return 1
}
wait_for grep -q 'MCP(HTTP)' "$work/http.out"
port_lv=$(sed -nE 's|.*http://127.0.0.1:([0-9]+)/mcp .*|\1|p' "$work/http.out" | head -1)
curl -s -X POST -H 'Content-Type: application/json' -H "Authorization: Bearer $token" \
  --data "$list" "http://127.0.0.1:$port_lv/mcp" >"$work/list.json"
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<NGINX
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log stderr error;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port_nginx;
    location = /mcp {
      default_type application/json;
      return 200 '$(sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g" "$work/list.json")';
    }
  }
}
NGINX
nginx -e stderr -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
wait_for curl -sf -X POST "http://127.0.0.1:$port_nginx/mcp"
wait_for curl -sf -X POST -H 'Content-Type: application/json' \
  -H 'Accept: application/json, text/event-stream' --data "$list" "http://127.0.0.1:$port_peer/mcp"
nginx_bytes=$(curl -s -X POST --data "$list" "http://127.0.0.1:$port_nginx/mcp" | cmp - "$work/list.json" && echo same || echo different)
cat >"$work/list.lua" <<LUA
wrk.method = "POST"
wrk.body = '$list'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
wrk.headers["Authorization"] = "Bearer $token"
LUA
wrk_run() {  # port → "requests/s p99_ms"
  wrk -t2 -c16 -d5s --latency -s "$work/list.lua" "http://127.0.0.1:$1/mcp" >"$work/wrk.out"
  local rps p99
  rps=$(awk '/^Requests\/sec/ { print $2 }' "$work/wrk.out")
  p99=$(awk '$1 == "99%" { v = $2; if (v ~ /us$/) { sub(/us/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms/, "", v) } else if (v ~ /s$/) { sub(/s/, "", v); v *= 1000 } print v }' "$work/wrk.out")
  echo "$rps $p99"
}
hwm() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
read -r lv_rps lv_p99 <<<"$(wrk_run "$port_lv")"
lv_wrk_rss=$(hwm $lv_pid)
read -r nginx_rps nginx_p99 <<<"$(wrk_run $port_nginx)"
read -r peer_rps peer_p99 <<<"$(wrk_run $port_peer)"
# Then 1000 connections that each hold a 60 KiB head at the same time.
heads=$("$out/bench/bench-heads" "$port_lv" 1000 61440 "$token")
lv_heads_rss=$(hwm $lv_pid)
# A fresh server, and 300 clients that each send a batch of 1000 tools/list calls and read
# nothing for 3 s: the server's peak memory while their answers wait.
printf 'bench-key\nbench-secret\n' | TEVRA_MCP_TOKEN=$token "$lumivane" --http >"$work/batches.out" 2>&1 &
batches_pid=$!
pids+=($batches_pid)
wait_for grep -q 'MCP(HTTP)' "$work/batches.out"
port_batches=$(sed -nE 's|.*http://127.0.0.1:([0-9]+)/mcp .*|\1|p' "$work/batches.out" | head -1)
batches=$("$out/bench/bench-batches" "$port_batches" 300 1000 "$token" 3000)
lv_batches_rss=$(hwm $batches_pid)

# In process, with the sandbox brokerage for the tool-call overhead.
"$out/sandbox/lumivane-sandbox" >"$work/sandbox.out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/sandbox.out" ] && break; sleep 0.1; done
# The median of five repetitions, so that one disturbed second on a shared machine does not decide.
SANDBOX_URL=$(head -n1 "$work/sandbox.out") "$out/bench/bench_inprocess" \
  --benchmark_format=json --benchmark_min_time=1 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$work/inprocess.json" 2>"$work/inprocess.err"
# Stdio: a call waits 5 s for its token while 16 lines of 2 MB arrive behind it; the server's
# peak memory. In a keyring session of its own, where the keys can be stored and read.
stdio_queue=$(tests/support/with-keyring.sh sh -c \
  'printf "bench-key\nbench-secret\n" | "$1" --reset-keys >/dev/null 2>&1 &&
   python3 bench/stdio_memory.py "$1" "$2" 16 2000000' - "$lumivane" "$(head -n1 "$work/sandbox.out")" 2>/dev/null)
bm() { sed -n "/\"name\": \"$1[^\"]*_median\"/,/}/p" "$work/inprocess.json" | awk -F': ' '/"real_time"/ { gsub(/,/, "", $2); print $2; exit }'; }
chart_ms=$(bm BM_Chart2000NormaliseAndSerialise)
result_us=$(bm BM_ToolResult900KB)
list_us=$(bm BM_HandleMessageToolsList)
sandbox_us=$(bm BM_SandboxPriceRoundTrip)
quote_us=$(bm BM_GetQuoteThroughLumivane)
overhead_us=$(awk -v a="$quote_us" -v b="$sandbox_us" 'BEGIN { printf "%.1f", a - b }')

ms() { awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }
us() { awk -v v="$1" 'BEGIN { printf "%.1f", v }'; }
fl=$(field "$floor_rt" median_us)
stdio_rows() {  # name, lumivane result, peer result, target
  local m p pm
  m=$(field "$2" median_us); p=$(field "$2" p99_us); pm=$(field "$3" median_us)
  echo "| stdio $1 round trip, median / p99 (µs) | $m / $p | floor $fl, peer $pm | $(ratio "$m" "$fl")× floor; peer $(ratio "$pm" "$m")× slower | ≤ $4× floor |"
}
{
  echo "| figure | lumivane | reference | ratio | target |"
  echo "|---|---|---|---|---|"
  stdio_rows ping "$lv_ping" "$peer_ping" 1.5
  stdio_rows tools/list "$lv_list" "$peer_list" 1.5
  stdio_rows "dry-run place_order" "$lv_dry" "$peer_dry" 1.5
  echo "| start-up to the initialize answer, median (µs) | $(field "$lv_start" median_us) | floor $(field "$floor_start" median_us), peer $(field "$peer_start" median_us) | $(ratio "$(field "$lv_start" median_us)" "$(field "$floor_start" median_us)")× floor | ≤ 3× floor |"
  echo "| peak resident memory of the stdio server (KiB) | $peak | | | ≤ 8192 |"
  echo "| peak resident memory of the stdio server while 16 lines of 2 MB wait behind a call (KiB) | $(field "$stdio_queue" peak_rss_kib) | | | ≤ 65536 |"
  echo "| HTTP tools/list, 16 connections (requests/s) | $lv_rps | nginx $nginx_rps ($nginx_bytes bytes), peer $peer_rps | $(ratio "$lv_rps" "$nginx_rps")× nginx; $(ratio "$lv_rps" "$peer_rps")× peer | ≥ 0.7× nginx; ≥ 20× peer |"
  echo "| HTTP tools/list p99 (ms) | $lv_p99 | nginx $nginx_p99, peer $peer_p99 | | ≤ 1 |"
  echo "| peak resident memory of the HTTP server after that load (KiB) | $lv_wrk_rss | | | ≤ 8192 |"
  echo "| … and after 1000 connections each held a 60 KiB head (KiB) | $lv_heads_rss | $(sed -E 's/[{}"]//g; s/,/, /g; s/:/ /g' <<<"$heads") | | ≤ 16384 |"
  echo "| peak resident memory of an HTTP server whose 300 clients sent a batch of 1000 tools/list and read nothing for 3 s (KiB) | $lv_batches_rss | $(sed -E 's/[{}"]//g; s/,/, /g; s/:/ /g' <<<"$batches") | | ≤ 65536 |"
  echo "| normalise and serialise a 2000-candle chart (ms) | $(ms "$chart_ms") | | | ≤ 2 |"
  echo "| tool_result on a 900 KB value (µs) | $(us "$result_us") | | | |"
  echo "| handle_message tools/list (µs) | $(us "$list_us") | | | |"
  echo "| get_quote tool-call overhead over the sandbox round trip (µs) | $overhead_us | round trip $(us "$sandbox_us"), through lumivane $(us "$quote_us") | | ≤ 50 |"
} | tee "$out/results.md"
