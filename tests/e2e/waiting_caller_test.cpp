// Orders leave only for a caller that is still waiting: not after it has gone, not after it has
// waited too long, and calls that send nothing are answered without waiting behind the
// brokerage. Through the real executables and sockets, with the sandbox's token endpoint slow
// or hung.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/json_io.h"
#include "e2e/http_server.h"

namespace tevra::test {
namespace {

const std::string k_token = brokerage_path::token;
const std::string k_cash = brokerage_path::cash_order;
const std::string k_order = R"({"account":"1","symbol":"005930","side":"buy","quantity":1})";
// The answers to an order held back because its caller left, and because it waited too long.
const std::string k_gone_answer =
    "ERR 오류: 주문 미전송: 요청한 쪽이 연결을 끊었거나 요청을 취소해 주문을 보내지 않았습니다. 이 "
    "주문은 접수되지 않았으니 다시 보내도 됩니다.";
const std::string k_late_answer =
    "ERR 오류: 주문 미전송: 요청이 도착하고 10초 안에 증권사로 보내지 못해(접근 토큰 대기 등) 늦은 "
    "주문을 보내지 않았습니다. 이 주문은 접수되지 않았으니 다시 보내도 됩니다.";

// The text of a tools/call answer's first content item, "ERR " before it when isError is set.
std::string answer_text(const std::string& body) {
  const auto texts = answer_texts(body);
  return texts.empty() ? "<no answer>" : texts[0];
}

class WaitingCaller : public HttpModeTest {
 protected:
  std::map<std::string, std::string> trading_env() { return env({{"TEVRA_ENABLE_TRADING", "1"}}); }

  std::string request(const HttpServer& server, int id, const std::string& tool,
                      const std::string& arguments) {
    return http_request(
        "POST", "/mcp",
        {"Host: 127.0.0.1:" + std::to_string(server.port()),
         "Authorization: Bearer " + server.token(), "Content-Type: application/json"},
        tool_call_line(id, tool, arguments));
  }

  std::string journal() { return journal_of(home_.path()); }
};

// A client that gives up and closes its connection while its order waits for the access token
// sends nothing; the one it sends again is the only order the brokerage sees.
TEST_F(WaitingCaller, AnOrderOfAClientThatLeftNeverLeavesAndItsRetryLeavesOnce) {
  sandbox_.fault(k_token, {{"delay_ms", 2000}});
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  {
    RawConnection first(server.port());
    ASSERT_TRUE(first.send(request(server, 1, "place_order", k_order)));
    ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  }  // the client times out and closes
  const RawResponse retried =
      raw_http(server.port(), request(server, 2, "place_order", k_order), std::chrono::seconds(30));
  EXPECT_EQ(retried.status, 200);
  EXPECT_FALSE(answer_text(retried.body).starts_with("ERR")) << retried.body;
  ASSERT_TRUE(
      eventually([&] { return journal().find("\"outcome\":\"not_sent\"") != journal().npos; }));
  EXPECT_EQ(sandbox_.count(k_cash), 1);
  EXPECT_EQ(sandbox_.count(k_token), 1);
  EXPECT_NE(journal().find("요청한 쪽이 연결을 끊었거나 요청을 취소해 주문을 보내지 않았습니다"),
            std::string::npos)
      << journal();
}

// An order that waits behind a hung token request is given up when its time is over, says that
// it may be sent again, and is on record as not sent; the read that started the fetch goes on.
TEST_F(WaitingCaller, AnOrderThatWaitedTooLongIsNotSent) {
  sandbox_.fault(k_token, {{"action", "stall"}});
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  RawConnection quote(server.port());
  ASSERT_TRUE(quote.send(request(server, 1, "get_quote", R"({"symbol":"005930"})")));
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  const RawResponse late =
      raw_http(server.port(), request(server, 2, "place_order", k_order), std::chrono::seconds(30));
  EXPECT_EQ(answer_text(late.body), k_late_answer);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
  const Json line = Json::parse(journal());
  EXPECT_EQ(line["outcome"], "not_sent");
  EXPECT_EQ(line["reason"], answer_text(late.body).substr(std::string("ERR 오류: ").size()));
  EXPECT_EQ(line["In"], Json::parse(k_order));
}

// Five calls that come while the token request is in flight all end with its failure, at once,
// and no further token request is made for them.
TEST_F(WaitingCaller, CallsWaitingForTheTokenShareItsFailure) {
  sandbox_.fault(k_token, {{"delay_ms", 3000}, {"status", 401}});
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  std::vector<std::future<RawResponse>> calls;
  for (int id = 1; id <= 5; ++id) {
    calls.push_back(std::async(std::launch::async, [&, id] {
      return raw_http(server.port(),
                      request(server, id, id % 2 ? "get_quote" : "place_order",
                              id % 2 ? R"({"symbol":"005930"})" : k_order),
                      std::chrono::seconds(30));
    }));
    if (id == 1) {
      ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
    }
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string text = answer_text(calls[i].get().body);
    EXPECT_NE(text.find("인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)"), std::string::npos)
        << text;
  }
  EXPECT_EQ(sandbox_.count(k_token), 1);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// With every worker waiting on a hung token request, what sends nothing is still answered:
// a dry run, an argument error, a refused dry_run, the guard.
TEST_F(WaitingCaller, CallsThatSendNothingDoNotWaitBehindTheBrokerage) {
  sandbox_.fault(k_token, {{"action", "stall"}});
  HttpServer server(env());  // trading off
  ASSERT_NE(server.port(), 0);
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int id = 1; id <= 12; ++id) {
    waiting.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(waiting.back()->send(request(server, id, "get_quote", R"({"symbol":"005930"})")));
  }
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  struct Case {
    int line;
    std::string arguments, answer;
  };
  const Case cases[] = {
      {__LINE__, R"({"account":"1","symbol":"005930","side":"buy","dry_run":true})", ""},
      {__LINE__, R"({"account":"1","symbol":"005930","side":"buy","dry_run":"true"})",
       "ERR 오류: dry_run 인자는 true 또는 false여야 함(받은 값의 형식: string)"},
      {__LINE__, R"({"account":"1","symbol":"005930","side":"buy","dry_run":1})",
       "ERR 오류: dry_run 인자는 true 또는 false여야 함(받은 값의 형식: integer)"},
      {__LINE__, R"({"account":"1","symbol":"005930"})", "ERR 오류: 필수 문자열 인자 누락: side"},
      {__LINE__, k_order,
       "ERR 오류: 주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/"
       "드라이런만 허용)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse answered =
        raw_http(server.port(), request(server, 100, "place_order", c.arguments));
    const std::string text = answer_text(answered.body);
    if (c.answer.empty()) {
      EXPECT_TRUE(text.starts_with(R"({"dry_run":true,"note":)")) << text;
    } else {
      EXPECT_EQ(text, c.answer);
    }
  }
  EXPECT_EQ(sandbox_.count(k_token), 1);
  server.stop();
}

// With trading on, a dry_run written as anything but a JSON boolean is refused, and nothing at
// all reaches the brokerage for it: no order, not even a token request.
TEST_F(WaitingCaller, ADryRunThatIsNoBooleanSendsNothing) {
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  struct Case {
    int line;
    std::string value, type;
  };
  const Case cases[] = {
      {__LINE__, R"("true")", "string"},
      {__LINE__, "1", "integer"},
      {__LINE__, "null", "null"},
      {__LINE__, "{}", "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string arguments =
        R"({"account":"1","symbol":"005930","side":"buy","quantity":1,"dry_run":)" + c.value + "}";
    const RawResponse answered =
        raw_http(server.port(), request(server, 1, "place_order", arguments));
    EXPECT_EQ(answer_text(answered.body),
              "ERR 오류: dry_run 인자는 true 또는 false여야 함(받은 값의 형식: " + c.type + ")");
  }
  EXPECT_EQ(sandbox_.count(k_token), 0);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// While a call runs, the connection watches for its client leaving; that watch never holds up
// the next requests of a client that stays.
TEST_F(WaitingCaller, AKeptAliveConnectionCarriesCallsOneAfterAnother) {
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  RawConnection connection(server.port());
  for (int id = 1; id <= 4; ++id) {
    SCOPED_TRACE(id);
    std::string call = request(server, id, "get_quote", R"({"symbol":"005930"})");
    call.replace(call.find("Connection: close"), 17, "Connection: keep-alive");
    ASSERT_TRUE(connection.send(call));
    const RawResponse answer = connection.receive(std::chrono::seconds(30));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer_text(answer.body).starts_with(R"({"change":)")) << answer.body;
  }
}

// Bytes after the order's request, a stray line end or a whole pipelined request, do not hide
// the client's leaving: the order that waits for its token is still held back.
TEST_F(WaitingCaller, AClientThatSentMoreBeforeLeavingStillStopsItsOrder) {
  // The token request fails after a while, so that every order waits for one of its own.
  sandbox_.fault(k_token, {{"delay_ms", 3000}, {"status", 500}});
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  struct Case {
    int line;
    std::string after;
  };
  const Case cases[] = {
      {__LINE__, "\r\n"},
      {__LINE__,
       http_request("POST", "/mcp",
                    {"Host: 127.0.0.1:" + std::to_string(server.port()),
                     "Authorization: Bearer " + server.token(), "Content-Type: application/json"},
                    k_ping)},
  };
  const auto held_for_leaving = [&] {
    size_t lines = 0;
    const std::string journaled = journal();
    const std::string reason = "요청한 쪽이 연결을 끊었거나 요청을 취소해 주문을 보내지 않았습니다";
    for (size_t at = journaled.find(reason); at != std::string::npos;
         at = journaled.find(reason, at + 1)) {
      ++lines;
    }
    return lines;
  };
  int tokens = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    {
      RawConnection client(server.port());
      std::string call = request(server, 1, "place_order", k_order);
      call.replace(call.find("Connection: close"), 17, "Connection: keep-alive");
      ASSERT_TRUE(client.send(call + c.after));
      ++tokens;
      ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == tokens; }));
    }  // the client leaves
    const auto expected = static_cast<size_t>(tokens);
    ASSERT_TRUE(eventually([&] { return held_for_leaving() == expected; })) << journal();
  }
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// An order that starts the token request itself and finds it hung ends at its own time limit,
// as not sent, instead of the HTTP client's longer one.
TEST_F(WaitingCaller, AnOrderWhoseOwnTokenRequestHangsEndsAtItsLimit) {
  sandbox_.fault(k_token, {{"action", "stall"}});
  HttpServer server(trading_env());
  ASSERT_NE(server.port(), 0);
  const RawResponse late =
      raw_http(server.port(), request(server, 1, "place_order", k_order), std::chrono::seconds(25));
  EXPECT_EQ(answer_text(late.body), k_late_answer);
  EXPECT_EQ(Json::parse(journal())["outcome"], "not_sent");
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// A stdio session that keeps its input open while an order waits for its turn.
class StdioCaller : public WaitingCaller {
 protected:
  Child start() {
    store_test_keys();
    ProcessOptions options;
    options.args = {"--stdio"};
    options.env = trading_env();
    options.close_input = false;
    return Child(LUMIVANE_EXE, options);
  }
};

// The end of standard input means the host has gone: an order still waiting for its token is
// not sent, the journal says so, and the server ends once that call has.
TEST_F(StdioCaller, TheEndOfInputStopsAnOrderThatHasNotLeft) {
  sandbox_.fault(k_token, {{"delay_ms", 3000}});
  Child stdio = start();
  stdio.write(tool_call_line(1, "place_order", k_order));
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  stdio.close_input();
  EXPECT_EQ(stdio.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
  const Json line = Json::parse(journal());
  EXPECT_EQ(line["outcome"], "not_sent");
  EXPECT_EQ(line["reason"], k_gone_answer.substr(std::string("ERR 오류: ").size()));
}

// A cancellation is seen as it arrives, however many messages wait before it; those are still
// answered, in order, after the call.
TEST_F(StdioCaller, ACancellationBehindManyMessagesStillStopsTheOrder) {
  sandbox_.fault(k_token, {{"delay_ms", 3000}});
  Child stdio = start();
  stdio.write(tool_call_line(1, "place_order", k_order));
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  std::string pings;
  for (int id = 2; id <= 201; ++id) {
    pings += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"ping"})"
             "\n";
  }
  stdio.write(pings);
  stdio.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})"
              "\n");
  const auto answer = stdio.read_line(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer_text(*answer), k_gone_answer);
  for (int id = 2; id <= 201; ++id) {
    const auto pong = stdio.read_line();
    ASSERT_TRUE(pong);
    ASSERT_EQ(*pong, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  }
  stdio.close_input();
  EXPECT_EQ(stdio.wait(), 0);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// An order whose turn comes after its time limit has passed (it waited behind a slow read) is
// answered as not sent at once, without a token request of its own.
TEST_F(StdioCaller, AnOrderPastItsLimitWhenItsTurnComesStartsNothing) {
  sandbox_.fault(k_token, {{"delay_ms", 10500}, {"status", 500}});
  Child stdio = start();
  stdio.write(tool_call_line(1, "get_quote", R"({"symbol":"005930"})"));
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  stdio.write(tool_call_line(2, "place_order", k_order));
  ASSERT_TRUE(stdio.read_line(std::chrono::seconds(30)));
  const auto answer = stdio.read_line(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer_text(*answer), k_late_answer);
  stdio.close_input();
  EXPECT_EQ(stdio.wait(), 0);
  EXPECT_EQ(sandbox_.count(k_token), 1);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

// On stdio, a notifications/cancelled that names an order still waiting for its access token
// stops it, although the messages themselves are answered one at a time.
TEST_F(StdioCaller, ACancellationStopsTheOrderItNames) {
  sandbox_.fault(k_token, {{"delay_ms", 2000}});
  Child stdio = start();
  stdio.write(tool_call_line(7, "place_order", k_order));
  ASSERT_TRUE(eventually([&] { return sandbox_.count(k_token) == 1; }));
  stdio.write(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})"
              "\n");
  const auto answer = stdio.read_line(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer_text(*answer), k_gone_answer);
  stdio.close_input();
  EXPECT_EQ(stdio.wait(), 0);
  EXPECT_EQ(sandbox_.count(k_cash), 0);
}

}  // namespace
}  // namespace tevra::test
