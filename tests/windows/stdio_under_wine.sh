#!/bin/sh
# lumivane.exe --stdio under Wine: exact protocol bytes, the log in LocalAppData, and the
# Credential Manager being empty.   stdio_under_wine.sh <lumivane.exe>
set -eu
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%s\r\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize"}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"place_order","arguments":{"account":"1","symbol":"005930","side":"buy","dry_run":true}}}' \
  '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"Get_Quote"}}' \
  '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_quote","arguments":{"symbol":"005930"}}}' >"$work/in"
printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05","serverInfo":{"name":"Lumivane","version":"0.1.0"}}}' \
  '{"jsonrpc":"2.0","id":2,"result":{"content":[{"text":"{\"dry_run\":true,\"note\":\"드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + TEVRA_ENABLE_TRADING=true 필요\",\"would_send\":{\"account\":\"1\",\"dry_run\":true,\"side\":\"buy\",\"symbol\":\"005930\"}}","type":"text"}],"isError":false}}' \
  '{"jsonrpc":"2.0","id":3,"result":{"content":[{"text":"오류: 알 수 없는 도구: Get_Quote","type":"text"}],"isError":true}}' \
  '{"jsonrpc":"2.0","id":4,"result":{"content":[{"text":"오류: 인증 오류: 저장된 키가 없습니다. lumivane을 한 번 실행해 키를 저장하거나 lumivane --reset-keys로 다시 넣은 뒤 AI 비서를 다시 시작하세요.","type":"text"}],"isError":true}}' >"$work/expected"

log_dir=$(winepath -u 'C:\users' 2>/dev/null)/$(id -un)/AppData/Local/Lumivane
rm -f "$log_dir/cli.log"
wine "$exe" --stdio <"$work/in" >"$work/out" 2>"$work/err"
cmp "$work/out" "$work/expected" || { diff "$work/out" "$work/expected" | head; exit 1; }
[ ! -s "$work/err" ] || { echo "standard error:"; cat "$work/err"; exit 1; }
printf '%s\n' '=== stdio 모드 시작 ===' \
  'stdio: 키를 불러오지 못함(저장된 키 없음) → 키가 필요한 도구 호출은 실패(목록/초기화는 동작): 인증 오류: appkey 로드 실패: No matching entry found in secure storage' >"$work/log"
grep -q '^stdio parse err: ' "$log_dir/cli.log"
grep -v '^stdio parse err: ' "$log_dir/cli.log" | head -n 2 | cmp - "$work/log"
tail -n 1 "$log_dir/cli.log" | grep -qx '=== stdio 모드 종료 ==='

[ "$(wine "$exe" --version)" = "lumivane 0.4.0" ]
echo "1 passed, 0 failed"
