#!/bin/bash
# lumivane.exe --http under Wine, driven over loopback sockets: the port it falls back to when
# the configured one is taken, exact answers, a pipelined pair, a malformed request and an
# oversized body.   http_under_wine.sh <lumivane.exe>
set -euo pipefail
exe=$1
. "$(dirname "$0")/background.sh"

# A port held bound without listening, so that lumivane.exe must fall back.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Proto => "tcp")
    or die "bind: $!";
  $| = 1;
  print $s->sockport, "\n";
  sleep 600;' >"$work/held" &
started $!
wait_for_line "$work/held" '^[0-9]'
held=$(head -n 1 "$work/held")

token=e0123456789abcdef
printf 'k\ns\n' | TEVRA_MCP_PORT=$held TEVRA_MCP_TOKEN=$token wine "$exe" --http \
  >"$work/out" 2>"$work/err" &
started $!
wait_for_line "$work/out" '^--------------------------------------------'
port=$(sed -nE 's|.*http://127\.0\.0\.1:([0-9]+)/mcp .*|\1|p' "$work/out" | head -n 1)
[ -n "$port" ] && [ "$port" != "$held" ] || fail "unexpected address: $(cat "$work/out")"
grep -qxF "    params={\"url\": \"http://127.0.0.1:$port/mcp\", \"headers\": {\"Authorization\": \"Bearer $token\"}, \"timeout\": 60}," \
  "$work/out" || fail "no snippet: $(cat "$work/out")"
# One warning line names the port asked for, the system's reason and the port in use.
grep -qE "^\[경고\] 포트 $held 사용 불가\(.+\) → 운영체제가 고른 포트 $port에서 시작합니다$" \
  "$work/err" || fail "no warning about the port: $(cat "$work/err")"
grep -qxF "    client_session_timeout_seconds=60," "$work/out" || fail "no snippet: $(cat "$work/out")"

# Sends the request (printf format) and compares everything received until the server closes
# the connection with the expected answer (printf format).
exchange() {
  local name=$1 request=$2 expected=$3
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  # shellcheck disable=SC2059
  printf "$request" >&3
  timeout 30 cat <&3 >"$work/$name.got" || true
  exec 3>&-
  # shellcheck disable=SC2059
  printf "$expected" >"$work/$name.expected"
  cmp -s "$work/$name.got" "$work/$name.expected" || {
    echo "$name: got"
    cat -A "$work/$name.got"
    echo "expected"
    cat -A "$work/$name.expected"
    exit 1
  }
}

ping='{"jsonrpc":"2.0","id":1,"method":"ping"}'
pong='{"id":1,"jsonrpc":"2.0","result":{}}'
head="POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:$port\r\nAuthorization: Bearer $token\r\nContent-Type: application/json\r\nmcp-session-id: w1\r\nContent-Length: ${#ping}\r\n"
exchange ping "${head}Connection: close\r\n\r\n$ping" \
  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nmcp-session-id: w1\r\nConnection: close\r\nContent-Length: ${#pong}\r\n\r\n$pong"
exchange pipelined "${head}\r\n${ping}GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" \
  "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nmcp-session-id: w1\r\nContent-Length: ${#pong}\r\n\r\n${pong}HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"
refused='{"error":{"code":-32001,"message":"로컬 인증 토큰 불일치"},"id":null,"jsonrpc":"2.0"}'
exchange token "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer %%65${token:1}\r\nmcp-session-id: w2\r\nContent-Length: ${#ping}\r\nConnection: close\r\n\r\n$ping" \
  "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nmcp-session-id: w2\r\nConnection: close\r\nContent-Length: $(printf '%s' "$refused" | wc -c)\r\n\r\n$refused"
exchange nul "${head}X-Note: a\0b\r\n\r\n$ping" \
  "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
exchange body "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097153\r\n\r\n" \
  "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: 56\r\n\r\nFailed to buffer the request body: length limit exceeded"
exchange missing "GET /nope HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" \
  "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"
echo "6 passed, 0 failed"
