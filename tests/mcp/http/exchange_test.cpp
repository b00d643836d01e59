/*
 * Tests drive HttpExchange by feeding it whole byte streams and recording, as one transcript
 * string, each step it hands back: a finished head, a wait for more bytes, a 100-continue, a tool
 * job to run, or a framed answer. Tool jobs run at once, on the test's thread, with the
 * `ToolCalls` mode the test picks, so Busy yields the busy error answer. An exchange must be begun
 * before each request and begun again after every kept-alive answer. Other tests cover how
 * ToolCallJob frames answers and faults, when a client counts as authenticated, and debug refusal
 * of a feed outside begin/end.
 */
#include "mcp/http/exchange.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "mcp/http/limits.h"
#include "support/broker.h"
#include "support/fault_capture.h"

namespace tevra::mcp {
namespace {

// Each test takes its own state from this default config; the guard test sets a token on its copy.
ServerState offline_state() {
  return {test::shared_broker_client("http://brokerage.invalid"), ServerConfig{}};
}

// Feeds everything at once and writes down each step until the exchange waits for more bytes or
// ends the connection. A tool call's job runs with `tools`, as a worker would run it.
std::string transcript(const ServerState& state, std::string_view input,
                       ToolCalls tools = ToolCalls::Busy) {
  HttpExchange exchange(state);
  exchange.begin();
  // `buffer` holds only the bytes not yet used: feed reports `used`, and erasing them makes the
  // next feed start at the second of two pipelined requests.
  std::string buffer(input), out;
  for (;;) {
    Fed fed = exchange.feed(buffer);
    buffer.erase(0, fed.used);
    // Recorded before the step, so "[head]" precedes the answer fed in the same call; a rejected
    // head (400, 431) never completes and shows no "[head]".
    if (fed.head_complete) out += "[head]";
    Answer answer;
    // Whatever is left unfed, such as a trailing "GET /hea", is dropped here.
    if (std::holds_alternative<ReadMore>(fed.step)) return out + "[more]";
    if (std::holds_alternative<SendContinue>(fed.step)) {
      // The same request is still in progress, so the loop feeds again without begin.
      out += "[continue]";
      continue;
    }
    if (auto* run = std::get_if<RunTool>(&fed.step)) {
      out += "[run]";
      // The job runs synchronously, as a worker would; with the Busy default every job answers
      // with the busy error.
      answer = run->job.run(tools);
    } else {
      answer = std::get<Answer>(std::move(fed.step));
    }
    out += answer.head + answer.body;
    // Later bytes are never fed: in the HTTP/1.0 case the second request gets no answer.
    if (!answer.keep_alive) return out + "[close]";
    // Needed before the next feed; a feed without it is refused in debug builds.
    exchange.begin();
  }
}

TEST(HttpExchange, AnswersEachRequestOfAStreamInOrder) {
  const std::string ok =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n\r\nok";
  const std::string session = "Mcp-Session-Id: 0123456789abcdef0123456789abcdef\r\n";
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_quote"}})";
  struct Case {
    int line;
    std::string input, expected;
  };
  // In order: two pipelined GETs both answered, the unknown path with 404; a partial second
  // request leaves "[more]"; PUT gets 405 with its Allow field and the connection goes on;
  // HTTP/1.0 without keep-alive closes after its first answer; bare LF line ends give 400 and
  // close; a head reaching max_head_bytes gets 431 before it ends; Expect: 100-continue with no
  // body sent yet gives "[continue]" and then waits for the body.
  const Case cases[] = {
      {__LINE__, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /none HTTP/1.1\r\nHost: x\r\n\r\n",
       "[head]" + ok + "[head]HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n[more]"},
      {__LINE__, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /hea", "[head]" + ok + "[more]"},
      {__LINE__, "PUT /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
       "[head]HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: "
       "0\r\n\r\n[more]"},
      {__LINE__, "GET /healthz HTTP/1.0\r\n\r\nGET /healthz HTTP/1.0\r\n\r\n",
       "[head]HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
       "2\r\n\r\nok[close]"},
      {__LINE__, "POST /mcp HTTP/1.1\nHost: localhost\n\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n[close]"},
      {__LINE__, "GET /healthz HTTP/1.1\r\nX: " + std::string(max_head_bytes, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: "
       "0\r\n\r\n[close]"},
      {__LINE__,
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" + session +
           "Expect: 100-continue\r\nContent-Length: " + std::to_string(call.size()) + "\r\n\r\n",
       "[head][continue][more]"},
  };
  const ServerState state = offline_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(transcript(state, c.input), c.expected);
  }
}

// A tools/call is answered at once when it needs no brokerage; otherwise it comes as a job, run
// here as a worker runs it when every worker is busy. Its answer has the request's version and
// connection handling, and the connection goes on after it.
TEST(HttpExchange, AnswersToolCallsAtOnceOrThroughTheirJob) {
  // The lower-case session field name is echoed back as written in the expected answers.
  const auto post = [](std::string_view version, std::string_view fields, const std::string& body) {
    return "POST /mcp HTTP/" + std::string(version) +
           "\r\nHost: localhost\r\nContent-Type: application/json\r\nmcp-session-id: s1\r\n" +
           std::string(fields) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  };
  const auto call = [](std::string_view tool, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
           std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}";
  };
  // A JSON answer, with the Connection field that its request calls for.
  const auto answer = [](std::string_view version, std::string_view connection,
                         const std::string& body) {
    return "HTTP/" + std::string(version) +
           " 200 OK\r\nContent-Type: application/json\r\nmcp-session-id: s1\r\n" +
           std::string(connection) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  };
  const auto result = [](std::string_view text, bool is_error) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + std::string(text) +
           R"(","type":"text"}],"isError":)" + (is_error ? "true" : "false") + "}}";
  };
  const std::string busy =
      result("오류: 처리 중인 도구 호출이 많아 실행하지 않았습니다. 잠시 후 다시 시도하세요", true);
  // The body is a JSON string nested inside the result text, so its quotes are escaped.
  const std::string dry_run = result(
      R"({\"dry_run\":true,\"note\":\"드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + TEVRA_ENABLE_TRADING=true 필요\",\"would_send\":{\"account\":\"1\",\"dry_run\":true,\"price\":70000,\"quantity\":1,\"side\":\"buy\",\"symbol\":\"005930\"}})",
      false);
  const std::string quote = call("get_quote", R"({"symbol":"005930"})");
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string health_answer =
      "[head]HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
      "close\r\nContent-Length: 2\r\n\r\nok[close]";
  struct Case {
    int line;
    std::string input, expected;
  };
  // The first three cases are answered without "[run]". The rest go through the job: an HTTP/1.0
  // request with keep-alive gets the field echoed and the next request answered; HTTP/1.1 with
  // close ends before the next request; in a batch, the ping is answered without the job and its
  // answer is placed after the job's answer in the same array.
  const Case cases[] = {
      // Answered at once: an argument error, an unknown tool, a dry run.
      {__LINE__, post("1.1", "", call("get_quote", "{}")),
       "[head]" + answer("1.1", "", result("오류: 필수 문자열 인자 누락: symbol", true)) +
           "[more]"},
      {__LINE__, post("1.1", "", call("no_such_tool", "{}")),
       "[head]" + answer("1.1", "", result("오류: 알 수 없는 도구: no_such_tool", true)) +
           "[more]"},
      {__LINE__,
       post(
           "1.1", "",
           call(
               "place_order",
               R"({"account":"1","symbol":"005930","side":"buy","quantity":1,"price":70000,"dry_run":true})")),
       "[head]" + answer("1.1", "", dry_run) + "[more]"},
      // Through the job.
      {__LINE__, post("1.1", "", quote), "[head][run]" + answer("1.1", "", busy) + "[more]"},
      {__LINE__, post("1.0", "Connection: keep-alive\r\n", quote) + health,
       "[head][run]" + answer("1.0", "Connection: keep-alive\r\n", busy) + health_answer},
      {__LINE__, post("1.1", "Connection: close\r\n", quote) + health,
       "[head][run]" + answer("1.1", "Connection: close\r\n", busy) + "[close]"},
      {__LINE__, post("1.1", "", "[" + quote + R"(,{"jsonrpc":"2.0","id":2,"method":"ping"}])"),
       "[head][run]" + answer("1.1", "", "[" + busy + R"(,{"id":2,"jsonrpc":"2.0","result":{}}])") +
           "[more]"},
  };
  const ServerState state = offline_state();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(transcript(state, c.input), c.expected);
  }
}

// A job's answer has the frame its request decided; a job that faults is answered 500 and ends
// the connection, whatever the request asked for.
TEST(ToolCallJob, FramesItsAnswerAndEndsTheConnectionAfterAFault) {
  // The body differs by mode, so each case shows which mode the job was run with.
  const ReplyJob answered = [](ToolCalls tools) {
    return HttpReply{200, "text/plain", tools == ToolCalls::Busy ? "busy" : "run", "s1"};
  };
  const ReplyJob faulting = [](ToolCalls) -> HttpReply { throw std::runtime_error("broken"); };
  struct Case {
    int line;
    ReplyJob reply;
    // In these cases a set first flag gives an HTTP/1.0 head, and an unset second flag gives
    // keep_alive false.
    AnswerFrame frame;
    ToolCalls tools;
    std::string head, body;
    bool keep_alive;
  };
  // A fault over HTTP/1.1 adds "Connection: close"; over HTTP/1.0 no such field is written, yet
  // keep_alive is false in both.
  const Case cases[] = {
      {__LINE__,
       answered,
       {false, true, ""},
       ToolCalls::Run,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nmcp-session-id: s1\r\nContent-Length: "
       "3\r\n\r\n",
       "run",
       true},
      {__LINE__,
       answered,
       {true, false, ""},
       ToolCalls::Busy,
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nmcp-session-id: s1\r\nContent-Length: "
       "4\r\n\r\n",
       "busy",
       false},
      {__LINE__,
       faulting,
       {false, true, ""},
       ToolCalls::Run,
       "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n",
       "",
       false},
      {__LINE__,
       faulting,
       {true, true, ""},
       ToolCalls::Busy,
       "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolCallJob job(c.reply, std::make_shared<Cancellation>(), c.frame);
    const Answer answer = job.run(c.tools);
    EXPECT_EQ(answer.head, c.head);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.keep_alive, c.keep_alive);
    // Running the job, even one that throws, leaves its cancellation untouched.
    EXPECT_FALSE(job.departed()->cancelled());
  }
}

// Whether the exchange counts its client as holding the token after it took `input`, requests
// answered on the way.
bool authenticated_after(const ServerState& state, std::string_view input) {
  HttpExchange exchange(state);
  exchange.begin();
  std::string buffer(input);
  for (;;) {
    Fed fed = exchange.feed(buffer);
    buffer.erase(0, fed.used);
    const auto* answer = std::get_if<Answer>(&fed.step);
    // Stops at the first step that is not a kept-alive answer, so tool jobs are never run and a
    // head still waiting for its body ends the loop.
    if (!answer || !answer->keep_alive) break;
    exchange.begin();
  }
  return exchange.authenticated();
}

TEST(HttpExchange, OnlyAPostThatPassesTheGuardShowsTheToken) {
  ServerState state = offline_state();
  // Set on this copy only; the other tests keep the default config.
  state.config.token = "0123456789abcdef";
  const auto post = [](const std::string& fields, const std::string& body) {
    return "POST /mcp HTTP/1.1\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string host = "Host: localhost\r\n";
  const std::string bearer = "Authorization: Bearer 0123456789abcdef\r\n";
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string shown = post(host + bearer, ping);
  struct Case {
    int line;
    std::string input;
    bool authenticated;
  };
  // Refused: no bearer, a token differing only in the case of its last character, a foreign Host,
  // a text/plain body, or a GET to /mcp. An absent Content-Type passes. Cutting one byte into the
  // body keeps the head whole and still counts; cutting the head's final newline does not. Once
  // shown, a later POST without the token leaves it true.
  const Case cases[] = {
      {__LINE__, health, false},
      {__LINE__, health + health, false},
      {__LINE__, post(host, ping), false},
      {__LINE__, post(host + "Authorization: Bearer 0123456789abcdeF\r\n", ping), false},
      {__LINE__, post("Host: example.test\r\n" + bearer, ping), false},
      {__LINE__, post(host + bearer + "Content-Type: text/plain\r\n", ping), false},
      {__LINE__, "GET /mcp HTTP/1.1\r\n" + host + bearer + "\r\n", false},
      {__LINE__, shown, true},
      // The head decides: the body may still be on its way, but the head must be whole.
      {__LINE__, shown.substr(0, shown.size() - ping.size() + 1), true},
      {__LINE__, shown.substr(0, shown.size() - ping.size() - 1), false},
      {__LINE__, health + shown, true},
      // Once shown, for the rest of the connection.
      {__LINE__, shown + post(host, ping) + health, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(authenticated_after(state, c.input), c.authenticated);
  }
}

TEST(HttpExchange, DebugBuildsRefuseAFeedBeforeBegin) {
  if (!debug_assertions) GTEST_SKIP() << "debug assertions are compiled out of this build";
  const ServerState state = offline_state();
  FaultCapture faults;
  HttpExchange exchange(state);
  // Refused before the first begin.
  EXPECT_THROW((void)exchange.feed("GET /healthz HTTP/1.1\r\n\r\n"), FaultUnwind);
  exchange.begin();
  // After end the exchange is again outside a request, so feed and buffer_full are refused just as
  // before begin.
  exchange.end();
  EXPECT_THROW((void)exchange.feed("GET /healthz HTTP/1.1\r\n\r\n"), FaultUnwind);
  EXPECT_THROW((void)exchange.buffer_full(), FaultUnwind);
  // Three refusals, each reported as the same failed assertion in exchange.cpp.
  ASSERT_EQ(faults.reports().size(), 3u);
  for (const auto& report : faults.reports()) {
    EXPECT_TRUE(is_failed_assertion(report, "http/exchange.cpp", "parser_.has_value()")) << report;
  }
}

}  // namespace
}  // namespace tevra::mcp
