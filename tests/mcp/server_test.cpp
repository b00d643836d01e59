/*
 * Tests handle_message, which turns one parsed JSON-RPC message into an optional response, and the
 * two ways a response is written: stdio_text and http_text. A missing response means nothing is
 * sent, as for notifications. tool_result and tool_error_result wrap a tool's output, and only
 * successful results are held to a size limit.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include "mcp/tools/result.h"
#include "support/broker.h"

namespace tevra::mcp {
namespace {

// A server whose brokerage is never contacted: the protocol layer never needs it.
ServerState offline_state(bool trading = false) {
  ServerConfig config;
  config.enable_trading = trading;
  // The trading flag goes to both the config and the broker client, so the two always agree.
  return {test::shared_broker_client("http://brokerage.invalid", {},
                                     trading ? test::Trading::Enabled : test::Trading::Disabled),
          config};
}

// A revision of ours is answered as asked, any other with the newest, none with the oldest; the
// rest of the answer never changes.
TEST(HandleMessage, InitializeNegotiatesTheRevision) {
  struct Case {
    int line;
    std::string params;  // the params member as written; empty: none
    std::string answered;
  };
  // A protocolVersion that is not a string is treated as no version at all, so the numeric
  // 20241105 gets the oldest revision, just as empty params or no params do.
  const Case cases[] = {
      {__LINE__, R"(,"params":{"protocolVersion":"2099"})", "2025-11-25"},
      {__LINE__, R"(,"params":{"protocolVersion":"2026-07-28"})", "2025-11-25"},
      {__LINE__, R"(,"params":{"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {__LINE__, R"(,"params":{"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {__LINE__, R"(,"params":{"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {__LINE__, R"(,"params":{"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {__LINE__, R"(,"params":{"protocolVersion":20241105})", "2024-11-05"},
      {__LINE__, R"(,"params":{})", "2024-11-05"},
      {__LINE__, "", "2024-11-05"},
  };
  const ServerState state = offline_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto response = handle_message(
        state, Json::parse(R"({"jsonrpc":"2.0","id":5,"method":"initialize")" + c.params + "}"));
    ASSERT_TRUE(response);
    // stdio_text writes jsonrpc, id and then result at the top level; inside result the members
    // come out in byte order.
    EXPECT_EQ(stdio_text(*response),
              R"({"jsonrpc":"2.0","id":5,"result":{"capabilities":{"tools":{"listChanged":false}},)"
              R"("protocolVersion":")" +
                  c.answered + R"(","serverInfo":{"name":"Lumivane","version":"0.1.0"}}})");
  }
}

// Unknown tools and missing tool arguments become a normal result with isError true, not a
// JSON-RPC error, while malformed requests, unknown methods and bad tools/call params become error
// objects.
TEST(HandleMessage, AnswersAndErrorsInBothWrittenForms) {
  struct Case {
    int line;
    std::string_view message;
    std::string_view stdio;  // empty: no response
  };
  // An id of any JSON type is echoed back, with object members reordered; a null or missing id
  // makes a notification, which gets no response. jsonrpc may be absent or another string, but a
  // non-string jsonrpc gives -32600 with a null id. An array is read as the positional form with
  // four elements, so a one-element batch array is refused for its length. Method names are
  // case-sensitive: an unknown request gets -32601, while an unknown notification is silent.
  const Case cases[] = {
      {__LINE__, R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"a","result":{}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":{"z":1,"a":[2]},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"a":[2],"z":1},"result":{}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
      {__LINE__, R"({"jsonrpc":"2.0","method":"ping"})", ""},
      {__LINE__, R"({"jsonrpc":"1.0","id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {__LINE__, R"({"id":2,"method":"ping","params":[1],"extra":true})",
       R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {__LINE__, R"({"jsonrpc":2,"id":2,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid type: integer `2`, expected a string"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":7})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"missing field `method`"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","method":5})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid type: integer `5`, expected a string"}})"},
      {__LINE__, R"("ping")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid type: string \"ping\", expected struct Request"}})"},
      {__LINE__, R"(["2.0",3,"ping",null])", R"({"jsonrpc":"2.0","id":3,"result":{}})"},
      {__LINE__, R"(["2.0",3,"ping"])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid length 3, expected struct Request with 4 elements"}})"},
      {__LINE__, R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid length 1, expected struct Request with 4 elements"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":4,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"알 수 없는 메서드: Ping"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":4,"method":"resources/list"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"알 수 없는 메서드: resources/list"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","method":"unknown/notification"})", ""},
      {__LINE__, R"({"jsonrpc":"2.0","id":6,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":6,"result":null})"},
      {__LINE__, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {__LINE__, R"({"jsonrpc":"2.0","id":8,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"params 누락"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"params 누락"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":5}})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"tool name 누락"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":[]})",
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32602,"message":"tool name 누락"}})"},
      {__LINE__, R"({"jsonrpc":"2.0","method":"tools/call","params":[]})", ""},
      {__LINE__, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"Get_Quote"}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"오류: 알 수 없는 도구: Get_Quote","type":"text"}],"isError":true}})"},
      {__LINE__, R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_quote"}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"오류: 필수 문자열 인자 누락: symbol","type":"text"}],"isError":true}})"},
      {__LINE__,
       R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"get_quote","arguments":null}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"text":"오류: 필수 문자열 인자 누락: symbol","type":"text"}],"isError":true}})"},
  };
  // One state serves every case, since handle_message only reads it.
  const ServerState state = offline_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto response = handle_message(state, Json::parse(c.message));
    // An empty stdio text in a case means no response is expected.
    if (c.stdio.empty()) {
      EXPECT_FALSE(response);
      continue;
    }
    ASSERT_TRUE(response);
    EXPECT_EQ(stdio_text(*response), c.stdio);
    // The HTTP form is the same response as an object: members in byte order.
    EXPECT_EQ(http_text(*response), to_compact(Json::parse(c.stdio)));
  }
}

TEST(HandleMessage, HttpFormSortsResponseMembers) {
  const auto response = handle_message(offline_state(), Json::parse(R"({"id":1,"method":"ping"})"));
  // In the HTTP form, id sorts before jsonrpc, which reverses the stdio order at the top level.
  EXPECT_EQ(http_text(*response), R"({"id":1,"jsonrpc":"2.0","result":{}})");
}

TEST(ToolResult, SizeLimitIsInclusiveAndErrorsAreUnlimited) {
  // A JSON string of n bytes of text is n + 2 bytes once quoted.
  const Json at_limit = std::string(max_result_text_bytes - 2, 'x');
  // Quoted, this is one byte past max_result_text_bytes, and the size in the refusal message is
  // that quoted length.
  const Json over = std::string(max_result_text_bytes - 1, 'x');
  const Json delivered = tool_result(at_limit);
  EXPECT_FALSE(delivered["isError"].get<bool>());
  // The text is the serialized JSON string with its quotes, so cap - 2 characters fill the limit
  // exactly.
  EXPECT_EQ(delivered["content"][0]["text"].get<std::string>().size(), max_result_text_bytes);
  EXPECT_EQ(
      to_compact(tool_result(over)),
      R"({"content":[{"text":"결과가 너무 큽니다(900001 bytes, 클라이언트 한도 ≈1MB). )"
      R"(count를 줄이거나(예: 100) 기간(start/end)을 좁혀 다시 요청하세요.","type":"text"}],"isError":true})");
  // An error text of 2,000,000 bytes passes through whole, with only the prefix added.
  const std::string long_error(2'000'000, 'e');
  EXPECT_EQ(tool_error_result(long_error)["content"][0]["text"].get<std::string>(),
            "오류: " + long_error);
}

}  // namespace
}  // namespace tevra::mcp
