#include "mcp/http_transport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tevra::mcp {
namespace {

TEST(HttpTransport, TokensAndSessionIdsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = generate_token();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    const std::string id = new_session_id();
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_TRUE(seen.insert(token).second && seen.insert(id).second);
  }
}

TEST(HttpTransport, SessionIdEchoesOnlyUsableValues) {
  const auto with = [](std::optional<std::string_view> value) -> HeaderLookup {
    return [value](std::string_view) { return value; };
  };
  EXPECT_EQ(session_id_for(with("abc def\t1")), "abc def\t1");
  EXPECT_EQ(session_id_for(with("")).size(), 36u);
  EXPECT_EQ(session_id_for(with("caf\xc3\xa9")).size(), 36u);
  EXPECT_EQ(session_id_for(with(std::nullopt)).size(), 36u);
}

TEST(HttpTransport, OnlyTokensAClientCanSendAreUsable) {
  struct Case {
    int line;
    std::string token;
    bool sendable;
  };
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

TEST(HttpTransport, SnippetIsFourLines) {
  EXPECT_EQ(snippet_text("http://127.0.0.1:47615/mcp", "0123"),
            "from agents.mcp import MCPServerStreamableHttp\n"
            "tevra = MCPServerStreamableHttp(\n"
            "    params={\"url\": \"http://127.0.0.1:47615/mcp\", \"headers\": {\"Authorization\": "
            "\"Bearer 0123\"}}\n"
            ")");
  // A chosen token stays a valid string literal.
  EXPECT_EQ(snippet_text("http://127.0.0.1:1/mcp", "a\"b\\c"),
            "from agents.mcp import MCPServerStreamableHttp\n"
            "tevra = MCPServerStreamableHttp(\n"
            "    params={\"url\": \"http://127.0.0.1:1/mcp\", \"headers\": {\"Authorization\": "
            "\"Bearer a\\\"b\\\\c\"}}\n"
            ")");
}

}  // namespace
}  // namespace tevra::mcp
