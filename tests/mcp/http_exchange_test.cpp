/*
 * Tests HttpExchange, which reads HTTP requests from a byte buffer one step at a time. begin
 * starts a request; feed reports how many bytes it used and which step comes next: wait for more
 * bytes, send 100 Continue, hand out a tool call, or send an answer. After an answer that keeps
 * the connection alive, begin must be called again for the next request. The exchange also records
 * whether its client showed the configured token, and that state lasts for the rest of the
 * connection.
 */
#include "mcp/http_exchange.h"

#include <gtest/gtest.h>

#include "mcp/http_limits.h"
#include "support/broker.h"
#include "support/fault_capture.h"

namespace tevra::mcp {
namespace {

ServerState offline_state() {
  // The broker address uses the reserved .invalid domain; these tests only exercise HTTP parsing.
  return {test::shared_broker_client("http://brokerage.invalid"), ServerConfig{}};
}

// Feeds everything at once and writes down each step until the exchange waits for more bytes,
// ends the connection or hands out a tool call.
std::string transcript(const ServerState& state, std::string_view input) {
  HttpExchange exchange(state);
  exchange.begin();
  std::string buffer(input), out;
  for (;;) {
    size_t used = 0;
    // feed reports the bytes it consumed through used; erasing them puts the next request's bytes
    // at the front for the following feed.
    const ExchangeStep step = exchange.feed(buffer, used);
    buffer.erase(0, used);
    switch (step.kind) {
      case ExchangeStep::Kind::ReadMore:
        return out + "[more]";
      case ExchangeStep::Kind::SendContinue:
        out += "[continue]";
        // The same request is still waiting for its body, so the loop feeds again without calling
        // begin.
        continue;
      case ExchangeStep::Kind::CallTool:
        return out + "[call " + step.session_id + "]";
      case ExchangeStep::Kind::Answer:
        out += step.head + step.body;
        if (!step.keep_alive) return out + "[close]";
        // begin restarts the parser for the next pipelined request; a feed without it trips the
        // assertion checked in the last test.
        exchange.begin();
        continue;
    }
  }
}

// A kept-alive answer is followed by the next request on the same buffer, so one input can show
// several answers before the transcript ends.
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
  // Cases in order: two pipelined GETs are answered in turn, and the unknown path gets a 404; a
  // truncated second request waits for more bytes; PUT gets 405 with an Allow field; HTTP/1.0
  // without keep-alive closes after the first answer, so the second request is never answered;
  // bare LF line ends get 400 and a close; a head still unfinished past max_head_bytes gets 431;
  // Expect: 100-continue with no body yet yields continue and then waits; a full POST hands out a
  // call carrying its session id.
  const Case cases[] = {
      {__LINE__, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /none HTTP/1.1\r\nHost: x\r\n\r\n",
       ok + "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n[more]"},
      {__LINE__, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /hea", ok + "[more]"},
      {__LINE__, "PUT /mcp HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\n\r\n[more]"},
      {__LINE__, "GET /healthz HTTP/1.0\r\n\r\nGET /healthz HTTP/1.0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
       "2\r\n\r\nok[close]"},
      {__LINE__, "POST /mcp HTTP/1.1\nHost: localhost\n\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n[close]"},
      {__LINE__, "GET /healthz HTTP/1.1\r\nX: " + std::string(max_head_bytes, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: "
       "0\r\n\r\n[close]"},
      {__LINE__,
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" + session +
           "Expect: 100-continue\r\nContent-Length: " + std::to_string(call.size()) + "\r\n\r\n",
       "[continue][more]"},
      {__LINE__,
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n" + session +
           "Content-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call,
       "[call 0123456789abcdef0123456789abcdef]"},
  };
  const ServerState state = offline_state();
  for (const auto& c : cases) {
    // The case's source line appears in failure output, which shows which case failed.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(transcript(state, c.input), c.expected);
  }
}

// Whether the exchange counts its client as holding the token after it took `input`, requests
// answered on the way.
bool authenticated_after(const ServerState& state, std::string_view input) {
  HttpExchange exchange(state);
  exchange.begin();
  std::string buffer(input);
  for (;;) {
    size_t used = 0;
    const ExchangeStep step = exchange.feed(buffer, used);
    buffer.erase(0, used);
    // Stops at the first step that is not a kept-alive answer: a tool call, a wait for more bytes,
    // or a close.
    if (step.kind != ExchangeStep::Kind::Answer || !step.keep_alive) break;
    exchange.begin();
  }
  return exchange.authenticated();
}

TEST(HttpExchange, OnlyAPostThatPassesTheGuardShowsTheToken) {
  ServerState state = offline_state();
  // With a token set, a client must show it before it counts as authenticated.
  state.config.token = "0123456789abcdef";
  const auto post = [](const std::string& fields, const std::string& body) {
    return "POST /mcp HTTP/1.1\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string host = "Host: localhost\r\n";
  const std::string bearer = "Authorization: Bearer 0123456789abcdef\r\n";
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  // Carries an allowed host, the exact bearer token and a JSON body: the one form that should
  // authenticate.
  const std::string shown = post(host + bearer, ping);
  struct Case {
    int line;
    std::string input;
    bool authenticated;
  };
  // The false cases each break one condition: a token that differs only in letter case, a host
  // outside the allowed list, a text/plain content type, and a GET in place of a POST. For the
  // truncated cases, cutting ping.size() - 1 bytes leaves the whole head plus one body byte, which
  // authenticates, while cutting ping.size() + 1 bytes removes the last byte of the head, which
  // does not.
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
  // The check below depends on assertions that only debug builds keep.
  if (!debug_assertions) GTEST_SKIP() << "debug assertions are compiled out of this build";
  const ServerState state = offline_state();
  // In this test each failed assertion surfaces as a thrown FaultUnwind and adds one entry to
  // reports().
  FaultCapture faults;
  HttpExchange exchange(state);
  size_t used = 0;
  EXPECT_THROW((void)exchange.feed("GET /healthz HTTP/1.1\r\n\r\n", used), FaultUnwind);
  exchange.begin();
  // end returns the exchange to its state before begin, so feed and buffer_full fail the same
  // assertion again.
  exchange.end();
  EXPECT_THROW((void)exchange.feed("GET /healthz HTTP/1.1\r\n\r\n", used), FaultUnwind);
  EXPECT_THROW((void)exchange.buffer_full(), FaultUnwind);
  // One report for each of the three throws above, all from the same parser check.
  ASSERT_EQ(faults.reports().size(), 3u);
  for (const auto& report : faults.reports()) {
    EXPECT_TRUE(is_failed_assertion(report, "http_exchange.cpp", "parser_.has_value()")) << report;
  }
}

}  // namespace
}  // namespace tevra::mcp
