#include "mcp/http_transport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "mcp/http_limits.h"
#include "support/broker.h"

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

TEST(HttpTransport, SnippetWaitsLongerThanAnyOrder) {
  struct Case {
    int line;
    std::string endpoint, token;
    std::string expected;
  };
  const std::string comment =
      "# 주문 한 번은 최대 40초 걸립니다. SDK 기본값(5초)으로는 접수된 주문도 시간 초과로 "
      "보입니다.\n";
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
    EXPECT_EQ(snippet_text(c.endpoint, c.token), c.expected);
  }
  // An order waits at most 10 s before it leaves, then 30 s for the brokerage; the client must
  // still be waiting when its answer comes.
  EXPECT_EQ(longest_order_call(), std::chrono::seconds(40));
  EXPECT_GT(snippet_timeout, longest_order_call());
}

TEST(HttpTransport, ABatchWhoseAnswerHasPassedItsCapRunsNothingMore) {
  const ServerState state{test::shared_broker_client("http://brokerage.invalid"), ServerConfig{}};
  const auto answer = [&state](const std::string& message) {
    return answer_mcp_message(state, Json::parse(message), "s").body;
  };
  const auto list = [](size_t id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})";
  };
  // Every tools/list answer is the same but for its id.
  const std::string listed = answer(list(7)).substr(std::string(R"({"id":7)").size());
  const auto not_run = [](size_t id) {
    return R"({"error":{"code":-32004,"message":"배치 응답이 1048576바이트를 넘어 실행하지 )"
           R"(않았습니다. 따로 보내 주세요"},"id":)" +
           std::to_string(id) + R"(,"jsonrpc":"2.0"})";
  };
  // Past the cap: an element that is no request is answered as always, a notification not at
  // all, and a tool call is not run.
  const std::string invalid = answer("5");
  const std::string notification = R"({"jsonrpc":"2.0","method":"tools/list"})";
  const std::string call =
      R"({"jsonrpc":"2.0","id":999,"method":"tools/call","params":{"name":"get_deposit",)"
      R"("arguments":{"account":"1"}}})";

  std::string batch = "[", expected;
  size_t run = 0;
  for (size_t id = 0; id < 997; ++id) {
    batch += list(id) + ",";
    const bool runs = expected.size() <= max_batch_answer_bytes;
    expected += expected.empty() ? "[" : ",";
    expected += runs ? R"({"id":)" + std::to_string(id) + listed : not_run(id);
    run += runs;
  }
  batch += "5," + notification + "," + call + "]";
  expected += "," + invalid + "," + not_run(999) + "]";
  EXPECT_EQ(answer(batch), expected);
  // What ran is the cap and one answer at most; the rest is small.
  EXPECT_LE((run - 1) * listed.size(), max_batch_answer_bytes);
  EXPECT_GT(run * (listed.size() + 10), max_batch_answer_bytes);
  EXPECT_LT(expected.size(), max_batch_answer_bytes + 1000 * not_run(999).size());
}

}  // namespace
}  // namespace tevra::mcp
