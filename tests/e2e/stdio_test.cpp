/*
 * Runs the executable in stdio mode with no stored keys and checks, byte for byte, what it writes
 * to stdout and to its log under an isolated home. The scripted session mixes valid requests with
 * blank lines, broken JSON, a batch array, deep nesting and padded lines. The expected output
 * shows which of these get an answer and which only get a log line. Other tests cover invalid
 * UTF-8 ending the session, the trading setting changing the tool descriptions, a missing or
 * uncreatable log folder, and --version and --help leaving the home untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/version.h"
#include "e2e/session.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

// The expected first line of every stdio log; each log check concatenates it, the expected middle
// lines and the shared end marker.
const std::string k_start = "=== stdio 모드 시작 ===\n";
const std::string k_end = stdio_log_end;

// Every test here runs without stored keys.
class Stdio : public ::testing::Test {
 protected:
  // Runs before every test, so keys stored by another suite's store_test_keys cannot leak in; the
  // quote call below depends on getting the no-keys error.
  void SetUp() override { clear_stored_keys(); }
};

TEST_F(Stdio, ScriptedSessionExactBytesAndLog) {
  TempDir home;
  // The base URL points at this held port, yet the expected quote answer is the key error, which
  // is raised before any connection is tried.
  HeldPort refused;
  // 200 opening and 200 closing brackets nest 200 levels, above the 128-level limit that the log
  // line below reports.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Twelve input lines: a CRLF-ended initialize, a blank line, a whitespace-only line, a lone
  // brace, a notification, two objects on one line, a batch array, deep nesting, a padded ping
  // with string id p, two tool calls, and a final ping with no line feed that must still be read.
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":"
      "\"2025-06-18\"}}\r\n"
      "\n"
      "   \t \n"
      "{\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"a\":1} {\"b\":2}\n"
      "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]\n" +
      deep + "\n" +
      "  {\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}  \n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/"
      "call\",\"params\":{\"name\":\"get_quote\",\"arguments\":{\"symbol\":\"005930\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"tools/"
      "call\",\"params\":{\"name\":\"place_order\",\"arguments\":{\"account\":\"1\",\"symbol\":"
      "\"005930\",\"side\":\"buy\",\"dry_run\":true}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}";  // no final line feed
  auto env = isolated_env(home.path());
  env["TEVRA_API_BASE_URL"] = refused.url();
  const ProcessResult result = run_lumivane({"--stdio"}, env, input);

  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // Cut from the output rather than written out, because its tail is only checked by prefix; the
  // line up to its line feed is then spliced into the exact comparison below.
  const std::string quote_error =
      result.out.substr(result.out.find("{\"jsonrpc\":\"2.0\",\"id\":3"));
  // Nothing is stored: the call fails before anything is sent, and says what to do.
  EXPECT_TRUE(quote_error.starts_with(
      R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"text":"오류: 인증 오류: 저장된 키가 )"
      R"(없습니다. lumivane을 한 번 실행해 키를 저장하거나 lumivane --reset-keys로 다시 )"
      R"(넣은 뒤 AI 비서를 다시 시작하세요.","type":"text"}],"isError":true)"))
      << quote_error;
  // Six answers for twelve lines, in input order: the batch array is the only malformed line that
  // is answered, with id null and code -32600. Blank lines, the notification and the three parse
  // failures produce no output line.
  EXPECT_EQ(
      result.out,
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":"
      "false}},"
      "\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"Lumivane\",\"version\":\"0.1."
      "0\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"invalid length 1, "
      "expected struct Request with 4 elements\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":\"p\",\"result\":{}}\n" +
          quote_error.substr(0, quote_error.find('\n') + 1) +
          "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"content\":[{\"text\":\"{\\\"dry_run\\\":"
          "true,"
          "\\\"note\\\":\\\"드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + "
          "TEVRA_ENABLE_TRADING=true 필요\\\",\\\"would_send\\\":{\\\"account\\\":\\\"1\\\","
          "\\\"dry_run\\\":true,\\\"side\\\":\\\"buy\\\",\\\"symbol\\\":\\\"005930\\\"}}\","
          "\"type\":\"text\"}],\"isError\":false,"
          // The session negotiated 2025-06-18: an object result is structured content too.
          "\"structuredContent\":{\"dry_run\":true,\"note\":\"드라이런: 실제 주문 미전송. "
          "실거래는 모의투자 자격증명 + TEVRA_ENABLE_TRADING=true 필요\",\"would_send\":{"
          "\"account\":\"1\",\"dry_run\":true,\"side\":\"buy\",\"symbol\":\"005930\"}}}}\n"
          "{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{}}\n");
  // Parse failures are logged in input order. The column of the second is 9 because the first
  // object and its space take 8 characters. A single key-load line follows, and stderr stays
  // empty.
  EXPECT_EQ(
      log_of(home.path()),
      k_start +
          "stdio parse err: parse error at line 1, column 2: syntax error while parsing object "
          "key - unexpected end of input; expected string literal\n"
          "stdio parse err: parse error at line 1, column 9: syntax error while parsing value - "
          "unexpected '{'; expected end of input\n"
          "stdio parse err: nesting deeper than 128 levels\n"
          "stdio: 키를 불러오지 못함(저장된 키 없음) → 키가 필요한 도구 호출은 실패(목록/초기화는 "
          "동작): 인증 오류: appkey 로드 실패: No matching entry found in secure storage\n" +
          k_end);
}

// Unlike a parse error, a read error stops the session at the bad line, so id 3 after it is never
// answered. The exit code is still 0 and only the read error is logged.
TEST_F(Stdio, InvalidUtf8EndsTheSession) {
  TempDir home;
  const ProcessResult result =
      run_lumivane({"--stdio"}, isolated_env(home.path()),
                   "{\"id\":1,\"method\":\"ping\"}\n{\"id\":\"\xff\",\"method\":\"ping\"}\n{\"id\":"
                   "3,\"method\":\"ping\"}\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_EQ(log_of(home.path()),
            k_start + "stdio read err: stream did not contain valid UTF-8\n" + k_end);
}

// With trading set, the order description announces that orders are live, and the disabled wording
// must not appear anywhere in the listing.
TEST_F(Stdio, TradingSettingChoosesTheOrderDescriptions) {
  TempDir home;
  auto env = isolated_env(home.path());
  env["TEVRA_ENABLE_TRADING"] = "1";
  const ProcessResult result =
      run_lumivane({"--stdio"}, env, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n");
  EXPECT_NE(result.out.find(
                "\"국내주식 현금 주문(매수/매도). ⚠️ 주문 활성화됨(실체결 "
                "가능). "
                "dry_run=true로 먼저 검증 권장.\""),
            std::string::npos);
  EXPECT_EQ(result.out.find("현재 비활성"), std::string::npos);
}

TEST_F(Stdio, WithoutALogFolderNothingIsLoggedAndTheServerGoesOn) {
  TempDir dir;
  // No home: the local application data folder cannot be obtained, and the temporary folder,
  // which other users share, is no place for the log.
  std::map<std::string, std::string> env{{"TMPDIR", dir.path()}};
  ProcessResult result = run_lumivane({"--stdio"}, env, "{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(result.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A log folder that cannot be created: nothing is reported, the server still answers.
  write_file(dir.path() + "/state", "a file, not a folder");
  // isolated_env supplies a home again, but XDG_STATE_HOME names the regular file just written, so
  // the log folder cannot be made there.
  env = isolated_env(dir.path());
  env["XDG_STATE_HOME"] = dir.path() + "/state";
  result = run_lumivane({"--stdio"}, env, "{\"id\":2,\"method\":\"ping\"}\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

// The version text comes from current_version; the missing .local under the home shows that
// neither flag creates anything there, unlike a stdio run.
TEST_F(Stdio, VersionAndHelpTouchNothing) {
  TempDir home;
  ProcessResult result = run_lumivane({"--version"}, isolated_env(home.path()));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "lumivane " + std::string(current_version) + "\n");
  result = run_lumivane({"--help"}, isolated_env(home.path()));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.out.starts_with("사용법: lumivane")) << result.out;
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local"));
}

}  // namespace
}  // namespace tevra::test
