/*
 * Tests free functions of the HTTP transport: making session ids, echoing a client's session id
 * only when it is usable, checking the bearer token, and capping the answer to a JSON-RPC batch.
 * Header access goes through a HeaderLookup callable, so each test builds a lambda that answers
 * for the one field it cares about.
 */
#include "mcp/http_transport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "mcp/http/limits.h"
#include "support/broker.h"

namespace tevra::mcp {
namespace {

TEST(HttpTransport, SessionIdsAreFreshAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_session_id();
    // The pattern is the standard textual form of a version-4 UUID, with the variant nibble
    // limited to 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    // insert returns false for a repeat, so all 50 ids must differ.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(HttpTransport, SessionIdEchoesOnlyUsableValues) {
  const auto with = [](std::optional<std::string_view> value) -> HeaderLookup {
    // The lookup gives the same value whatever field name is asked for.
    return [value](std::string_view) { return value; };
  };
  // Spaces and tabs are echoed back unchanged, but an empty value, bytes above 0x7F, or no field
  // at all each get a fresh 36-character id.
  EXPECT_EQ(session_id_for(with("abc def\t1")), "abc def\t1");
  EXPECT_EQ(session_id_for(with("")).size(), 36u);
  EXPECT_EQ(session_id_for(with("caf\xc3\xa9")).size(), 36u);
  EXPECT_EQ(session_id_for(with(std::nullopt)).size(), 36u);
}

TEST(HttpTransport, TheTokenIsShownOnlyAsTheBearerOfAnAuthorizationField) {
  ServerConfig config;
  config.token = "t0123456789abcdef";
  struct Case {
    int line;
    std::optional<std::string_view> authorization;
    bool shows;
  };
  const Case cases[] = {
      {__LINE__, "Bearer t0123456789abcdef", true},
      {__LINE__, "Bearer t0123456789abcdeg", false},
      {__LINE__, "bearer t0123456789abcdef", false},
      {__LINE__, "Bearer t0123456789abcdef\x7f", false},
      {__LINE__, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const HeaderLookup headers = [&c](std::string_view name) {
      return name == "Authorization" ? c.authorization : std::nullopt;
    };
    // Only the exact, case-sensitive scheme "Bearer" followed by the exact token matches; a
    // different last character, a lowercase scheme, or a trailing DEL byte each fail.
    EXPECT_EQ(shows_token(headers, config), c.shows);
    // With no token configured, shows_token is false whatever the client sends.
    EXPECT_FALSE(shows_token(headers, ServerConfig{}));
  }
}

TEST(HttpTransport, ABatchWhoseAnswerHasPassedItsCapRunsNothingMore) {
  const ServerState state{test::shared_broker_client("http://brokerage.invalid"), ServerConfig{}};
  const auto answer = [&state](const std::string& message) {
    return answer_mcp_message(state, Json::parse(message), Origin{"s"}).body;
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
    // Mirrors the cap: an element runs while the answers gathered so far are at most
    // max_batch_answer_bytes, so the element that pushes the total past the cap still runs, and
    // each one after it gets the not-run error.
    const bool runs = expected.size() <= max_batch_answer_bytes;
    expected += expected.empty() ? "[" : ",";
    expected += runs ? R"({"id":)" + std::to_string(id) + listed : not_run(id);
    run += runs;
  }
  // After the 997 list requests come a bare 5, a notification and a tool call with id 999, all of
  // them past the cap.
  batch += "5," + notification + "," + call + "]";
  // The notification adds nothing, so only two entries follow the list answers.
  expected += "," + invalid + "," + not_run(999) + "]";
  EXPECT_EQ(answer(batch), expected);
  // What ran is the cap and one answer at most; the rest is small.
  EXPECT_LE((run - 1) * listed.size(), max_batch_answer_bytes);
  // The 10 extra bytes per answer cover the id digits and separators, so the answers that ran
  // exceed the cap.
  EXPECT_GT(run * (listed.size() + 10), max_batch_answer_bytes);
  EXPECT_LT(expected.size(), max_batch_answer_bytes + 1000 * not_run(999).size());
}

}  // namespace
}  // namespace tevra::mcp
