/*
 * Checks that generated tokens are fresh and well formed, the rule for which tokens a client can
 * send, the Python client snippet built from an endpoint and a token, and that the snippet's
 * timeout outlasts the longest order call.
 */
#include "cli/http_snippet.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace tevra::cli {
namespace {

TEST(HttpSnippet, TokensAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = generate_token();
    // Each of the 50 tokens must be exactly 32 lowercase hex digits, and the set insert fails on
    // any repeat.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    EXPECT_TRUE(seen.insert(token).second);
  }
}

TEST(HttpSnippet, OnlyTokensAClientCanSendAreUsable) {
  struct Case {
    int line;
    std::string token;
    bool sendable;
  };
  // From the cases: 16 to 256 bytes, each a visible ASCII character from '!' to '~'. Space, tab,
  // DEL, control bytes and non-ASCII bytes each make a token unusable, and so do 15 or 257 bytes.
  const Case cases[] = {
      {__LINE__, "0123456789abcdef", true},
      {__LINE__, std::string(256, '~'), true},
      {__LINE__, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", true},
      {__LINE__, "0123456789abcde", false},
      {__LINE__, std::string(257, 'a'), false},
      {__LINE__, "", false},
      {__LINE__, "0123456789 abcdef", false},
      {__LINE__, "0123456789\tabcdef", false},
      {__LINE__, "0123456789abcdef\x7f", false},
      {__LINE__, "0123456789abcdef\x01", false},
      {__LINE__, "0123456789abcdef\xed\x86\xa0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_sendable_token(c.token), c.sendable);
  }
}

TEST(HttpSnippet, SnippetWaitsLongerThanAnyOrder) {
  struct Case {
    int line;
    std::string endpoint, token;
    std::string expected;
  };
  const std::string comment =
      "# 주문 한 번은 최대 40초 걸립니다. SDK 기본값(5초)으로는 접수된 주문도 시간 초과로 "
      "보입니다.\n";
  // The expected text sets both the request timeout and client_session_timeout_seconds to 60, with
  // the token inside a Bearer header.
  const Case cases[] = {
      {__LINE__, "http://127.0.0.1:47615/mcp", "0123",
       "from agents.mcp import MCPServerStreamableHttp\n" + comment +
           "tevra = MCPServerStreamableHttp(\n"
           "    params={\"url\": \"http://127.0.0.1:47615/mcp\", \"headers\": "
           "{\"Authorization\": \"Bearer 0123\"}, \"timeout\": 60},\n"
           "    client_session_timeout_seconds=60,\n"
           ")"},
      // A chosen token stays a valid string literal.
      {__LINE__, "http://127.0.0.1:1/mcp", "a\"b\\c",
       "from agents.mcp import MCPServerStreamableHttp\n" + comment +
           "tevra = MCPServerStreamableHttp(\n"
           "    params={\"url\": \"http://127.0.0.1:1/mcp\", \"headers\": "
           "{\"Authorization\": \"Bearer a\\\"b\\\\c\"}, \"timeout\": 60},\n"
           "    client_session_timeout_seconds=60,\n"
           ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // In the second case the token a"b\c comes out as a\"b\\c: each quote and backslash gets a
    // backslash so the literal stays closed.
    EXPECT_EQ(snippet_text(c.endpoint, c.token), c.expected);
  }
  // An order waits at most 10 s before it leaves, then 30 s for the brokerage; the client must
  // still be waiting when its answer comes.
  EXPECT_EQ(longest_order_call(), std::chrono::seconds(40));
  // The comparison is strict, so a timeout of exactly 40 seconds would fail.
  EXPECT_GT(snippet_timeout, longest_order_call());
}

}  // namespace
}  // namespace tevra::cli
