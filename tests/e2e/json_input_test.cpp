// What both transports make of text that is not one JSON value, and what the log keeps of it.
#include <gtest/gtest.h>

#include "e2e/http_server.h"
#include "e2e/session.h"
#include "support/held_port.h"

namespace tevra::test {
namespace {

class JsonInput : public ::testing::Test {
 protected:
  void SetUp() override { clear_stored_keys(); }
};

struct NulCase {
  int line;
  std::string text;
  int column;
};

const NulCase k_nul_cases[] = {
    {__LINE__, std::string("123\0", 4), 4},
    {__LINE__, std::string("\0{}", 3), 1},
    {__LINE__, std::string("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\0x", 42), 41},
    {__LINE__, std::string("{\"id\":\"a\0b\",\"method\":\"ping\"}", 29), 9},
};

std::string nul_error(int column) {
  return "parse error at line 1, column " + std::to_string(column) +
         ": NUL byte (U+0000) in JSON text";
}

TEST_F(JsonInput, ANulByteAnywhereIsAParseErrorOnStdio) {
  for (const auto& c : k_nul_cases) {
    SCOPED_TRACE(c.line);
    // Logged, never answered.
    EXPECT_EQ(stdio_log_of_line(c.text), "stdio parse err: " + nul_error(c.column) + "\n");
  }
}

TEST_F(JsonInput, ANulByteAnywhereIsAParseErrorOverHttp) {
  TempDir home;
  HeldPort busy;
  auto env = isolated_env(home.path());
  env["TEVRA_MCP_PORT"] = std::to_string(busy.port());
  HttpServer server(env);
  ASSERT_NE(server.port(), 0);
  for (const auto& c : k_nul_cases) {
    SCOPED_TRACE(c.line);
    const RawResponse response = server.post(c.text);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body,
              R"({"error":{"code":-32700,"message":"JSON 파싱 실패"},"id":null,"jsonrpc":"2.0"})");
  }
}

// A malformed line can be as long as the host sends; its log line quotes at most 200 bytes of it.
TEST_F(JsonInput, LogLinesQuoteAtMostTwoHundredBytesOfTheInput) {
  struct Case {
    int line;
    std::string text;
    std::string logged;
  };
  const std::string control = "must be escaped to \\u0001; last read: '";
  const auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const Case cases[] = {
      {__LINE__, "\"" + std::string(100000, 'a') + "\x01\"",
       "parse error at line 1, column 100002: syntax error while parsing value - invalid string: "
       "control character U+0001 (SOH) " +
           control + "\"" + std::string(199, 'a') + "…(잘림)'"},
      // Cut before the character that would not fit whole: 1 + 66 × 3 bytes.
      {__LINE__, "\"" + repeat("가", 1000) + "\x01\"",
       "parse error at line 1, column 3002: syntax error while parsing value - invalid string: "
       "control character U+0001 (SOH) " +
           control + "\"" + repeat("가", 66) + "…(잘림)'"},
      // Short enough: quoted whole, as before.
      {__LINE__, "\"" + std::string(190, 'a') + "\x01\"",
       "parse error at line 1, column 192: syntax error while parsing value - invalid string: "
       "control character U+0001 (SOH) " +
           control + "\"" + std::string(190, 'a') + "<U+0001>'"},
      // The reader's words after the quote stay.
      {__LINE__, "{\"" + std::string(500, 'k') + "\x01\":1}",
       "parse error at line 1, column 503: syntax error while parsing object key - invalid "
       "string: control character U+0001 (SOH) " +
           control + "\"" + std::string(199, 'k') + "…(잘림)'; expected string literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(stdio_log_of_line(c.text), "stdio parse err: " + c.logged + "\n");
  }
}

}  // namespace
}  // namespace tevra::test
