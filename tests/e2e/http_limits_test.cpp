// lumivane --http attacked as a local process could: header bytes that a decoder would change,
// smuggling forms, heads and bodies past their limits, pipelining, large batches, too many
// connections and clients that trickle.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "e2e/http_server.h"
#include "mcp/http/limits.h"
#include "mcp/http_transport.h"
#include "platform/platform.h"

namespace tevra::test {
namespace {

using HttpLimits = HttpModeTest;

// A token whose first character is what %65 decodes to.
const std::string k_token = "e0123456789abcdef";
const std::string k_length = "Content-Length: " + std::to_string(k_ping.size());

// A POST of `body` to /mcp with exactly these header lines.
std::string post(const std::vector<std::string>& headers, const std::string& body = k_ping) {
  std::string request = "POST /mcp HTTP/1.1\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  return request + "\r\n" + body;
}

std::string json_answer(const std::string& status, const std::string& session,
                        const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nmcp-session-id: " + session +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string bare_answer(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string ping_answer(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

std::string ping_request(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
}

TEST_F(HttpLimits, GuardsSeeHeaderBytesExactlyAsSentAndMalformedRequestsEndTheConnection) {
  HttpServer server(env({{"TEVRA_MCP_TOKEN", k_token}, {"TEVRA_MCP_ORIGINS", "http://a.test"}}));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  const std::string bearer = "Authorization: Bearer " + k_token;
  const std::string json = "Content-Type: application/json";
  const std::string session = "mcp-session-id: s1";
  const std::string close = "Connection: close";
  const std::string ok = json_answer("200 OK", "s1", ping_answer(1));
  const std::string host_refused =
      json_answer("403 Forbidden", "s1", error_body(-32002, "Host 헤더 거부(allowlist 위반)"));
  const std::string origin_refused =
      json_answer("403 Forbidden", "s1", error_body(-32002, "Origin 거부"));
  const std::string token_refused =
      json_answer("401 Unauthorized", "s1", error_body(-32001, "로컬 인증 토큰 불일치"));
  const std::string type_refused =
      json_answer("415 Unsupported Media Type", "s1",
                  error_body(-32003, "Content-Type은 application/json 이어야 합니다"));
  const std::string bad = bare_answer("400 Bad Request");
  const std::string too_large_head = bare_answer("431 Request Header Fields Too Large");
  const std::string too_large_body =
      "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Connection: close\r\nContent-Length: 56\r\n\r\n"
      "Failed to buffer the request body: length limit exceeded";
  // A head of exactly `size` bytes: the padding header makes up the rest.
  const auto head_of = [&](size_t size) {
    std::string request = post({host, bearer, json, session, k_length, close, "X-Pad: "}, "");
    std::string pad(size - request.size(), 'p');
    return post({host, bearer, json, session, k_length, close, "X-Pad: " + pad});
  };
  const std::string chunked_ping = "28\r\n" + k_ping + "\r\n0\r\n\r\n";
  struct Case {
    int line;
    std::string request;
    std::string response;
  };
  const Case cases[] = {
      {__LINE__, post({host, bearer, json, session, k_length, close}), ok},
      // Escapes are bytes like any other: nothing decodes them.
      {__LINE__, post({"Host: %6cocalhost", bearer, json, session, k_length, close}), host_refused},
      {__LINE__,
       post(
           {host, "Authorization: Bearer %65" + k_token.substr(1), json, session, k_length, close}),
       token_refused},
      {__LINE__, post({host, bearer, "Content-Type: application%2Fjson", session, k_length, close}),
       type_refused},
      {__LINE__, post({host, bearer, json, "Origin: http://a%2etest", session, k_length, close}),
       origin_refused},
      {__LINE__,
       post({host, bearer, json, "Origin: http://a.test", "mcp-session-id: abc%41%20x", k_length,
             close}),
       json_answer("200 OK", "abc%41%20x", ping_answer(1))},
      // Empty values are present and fail the checks that read them.
      {__LINE__, post({host, bearer, "Content-Type:", session, k_length, close}), type_refused},
      {__LINE__, post({host, bearer, json, "Origin:", session, k_length, close}), origin_refused},
      {__LINE__, post({"Host:", bearer, json, session, k_length, close}), host_refused},
      {__LINE__, post({host, "Authorization:", json, session, k_length, close}), token_refused},
      // A NUL or another control byte in a value.
      {__LINE__,
       post({host, bearer, json, session, k_length, "X-Note: a" + std::string(1, '\0') + "b"}),
       bad},
      {__LINE__, post({"Host: localhost" + std::string(1, '\0'), bearer, json, session, k_length}),
       bad},
      {__LINE__, post({host, bearer + "\x01", json, session, k_length}), bad},
      // A guarded field sent twice, whatever the letter case.
      {__LINE__, post({host, "host: localhost", bearer, json, session, k_length}), bad},
      {__LINE__, post({host, bearer, bearer, json, session, k_length}), bad},
      {__LINE__, post({host, bearer, json, json, session, k_length}), bad},
      {__LINE__,
       post({host, bearer, json, "Origin: http://a.test", "Origin: http://a.test", session,
             k_length}),
       bad},
      {__LINE__, post({host, bearer, json, session, "MCP-Session-Id: s2", k_length}), bad},
      // Smuggling forms.
      {__LINE__,
       post({host, bearer, json, session, k_length, "Transfer-Encoding: chunked"}, chunked_ping),
       bad},
      {__LINE__,
       post({host, bearer, json, session, "Transfer-Encoding: chunked", k_length}, chunked_ping),
       bad},
      {__LINE__, post({host, bearer, json, session, k_length, "Content-Length: 41"}), bad},
      {__LINE__, post({host, bearer, json, session, "Content-Length: +40"}), bad},
      {__LINE__, post({host, bearer, json, session, "Transfer-Encoding: gzip"}, chunked_ping), bad},
      {__LINE__,
       post({host, bearer, json, session, "Transfer-Encoding: gzip, chunked"}, chunked_ping), bad},
      {__LINE__,
       post({host, bearer, json, session, "Transfer-Encoding: chunked, chunked"}, chunked_ping),
       bad},
      {__LINE__,
       post({host, bearer, json, session, "Transfer-Encoding: chunked",
             "Transfer-Encoding: chunked"},
            chunked_ping),
       bad},
      // Forms that are sound.
      {__LINE__, post({host, bearer, json, session, k_length, k_length, close}), ok},
      {__LINE__,
       post({host, bearer, json, session, "Transfer-Encoding: Chunked", close}, chunked_ping), ok},
      // Malformed heads.
      {__LINE__, "GARBAGE\r\n\r\n", bad},
      {__LINE__, post({host, "Authorization Bearer " + k_token, json, session, k_length}), bad},
      {__LINE__, post({"Host : localhost", bearer, json, session, k_length}), bad},
      {__LINE__, "POST /mcp HTTP/1.1\nHost: localhost\n\n", bad},
      // Limits, decided before any guard.
      {__LINE__, head_of(mcp::max_head_bytes), ok},
      {__LINE__, head_of(mcp::max_head_bytes + 1), too_large_head},
      {__LINE__, post({"Content-Length: 2097153"}, ""), too_large_body},
      {__LINE__, post({host, bearer, json, session, "Content-Length: 2097153"}, ""),
       too_large_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse response = raw_http(server.port(), c.request);
    EXPECT_EQ(response.text, c.response);
    EXPECT_TRUE(response.closed);
  }

  // An empty session id is replaced by a fresh one.
  const RawResponse fresh =
      raw_http(server.port(), post({host, bearer, json, "mcp-session-id:", k_length, close}));
  EXPECT_TRUE(std::regex_match(
      fresh.headers.at("mcp-session-id"),
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST_F(HttpLimits, ManyLargeHeadsHeldAtOnceAreAllAnswered) {
  HttpServer server(env({{"TEVRA_MCP_TOKEN", k_token}}));
  // Together far more than the memory the server lends to large heads: they take turns.
  const std::string head = post({"Host: localhost", "Authorization: Bearer " + k_token, k_length,
                                 "X-Pad: " + std::string(60000, 'p')},
                                "");
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 600; ++i) {
    connections.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(connections.back()->send(head.substr(0, head.size() - 2)));
  }
  for (auto& connection : connections) ASSERT_TRUE(connection->send("\r\n" + k_ping));
  for (size_t i = 0; i < connections.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(connections[i]->receive(std::chrono::seconds(30)).body, ping_answer(1));
  }
}

TEST_F(HttpLimits, PipelinedRequestsAreEachAnsweredInOrder) {
  HttpServer server(env({{"TEVRA_MCP_TOKEN", k_token}}));
  const std::vector<std::string> headers = {"Host: localhost", "Authorization: Bearer " + k_token};
  const auto keep = [&](const std::string& body) {
    auto with_length = headers;
    with_length.push_back("Content-Length: " + std::to_string(body.size()));
    return post(with_length, body);
  };
  const std::string deposit =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"get_deposit","arguments":{"account":"1"}}})";
  auto last = headers;
  last.push_back(k_length);
  last.push_back("Connection: close");
  // A tool call, which runs on a worker, holds back the answers behind it, not their order.
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(keep(ping_request(1)) + "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n" +
                              keep(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})") +
                              keep(deposit) + post(last, ping_request(4))));
  EXPECT_EQ(connection.receive().body, ping_answer(1));
  EXPECT_EQ(connection.receive().body, "ok");
  EXPECT_TRUE(
      connection.receive().body.starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"));
  EXPECT_EQ(
      connection.receive().body,
      R"({"id":3,"jsonrpc":"2.0","result":{"content":[{"text":"{\"AccNo\":\"1\",\"DncaTotAmt\":)"
      R"(\"10,000,000\",\"OrdPsblAmt\":\"9,300,000\"}","type":"text"}],"isError":false}})");
  EXPECT_EQ(connection.receive().body, ping_answer(4));
  EXPECT_TRUE(connection.ends_silently());

  // What follows a malformed request is never read as a request.
  RawConnection broken(server.port());
  ASSERT_TRUE(broken.send("GARBAGE\r\n\r\n" + keep(ping_request(5))));
  EXPECT_EQ(broken.receive().status, 400);
  EXPECT_TRUE(broken.ends_silently());
}

TEST_F(HttpLimits, AClientThatAsksToContinueIsToldBeforeItSendsTheBody) {
  HttpServer server(env({{"TEVRA_MCP_TOKEN", k_token}}));
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(post(
      {"Host: localhost", "Authorization: Bearer " + k_token, k_length, "Expect: 100-continue"},
      "")));
  EXPECT_EQ(connection.receive().text, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(connection.send(k_ping));
  EXPECT_EQ(connection.receive().body, ping_answer(1));
}

TEST_F(HttpLimits, ABatchOverTheBoundRunsNothing) {
  HttpServer server(env());
  const auto batch = [](size_t count, const std::function<std::string(size_t)>& element) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) text += (i ? "," : "") + element(i);
    return text + "]";
  };
  const auto ping = [](size_t i) { return ping_request(static_cast<int>(i)); };
  const RawResponse full = server.post(batch(mcp::max_batch_elements, ping));
  EXPECT_EQ(full.status, 200);
  EXPECT_EQ(full.body, batch(mcp::max_batch_elements,
                             [](size_t i) { return ping_answer(static_cast<int>(i)); }));

  const auto deposit = [](size_t i) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
           R"(,"method":"tools/call","params":{"name":"get_deposit","arguments":{"account":"1"}}})";
  };
  const RawResponse over = server.post(batch(mcp::max_batch_elements + 1, deposit));
  EXPECT_EQ(over.status, 200);
  EXPECT_EQ(over.body,
            error_body(-32600, "invalid length 1001, expected a batch of at most 1000 requests"));
  // Not one element reached the brokerage, not even for a token.
  EXPECT_EQ(sandbox_.stats()["counts"], Json::object());
}

// A POST of a ping that keeps its connection alive, with the server's own token.
std::string shown_token(const HttpServer& server, int id) {
  const std::string body = ping_request(id);
  return post({"Host: localhost", "Authorization: Bearer " + server.token(),
               "Content-Length: " + std::to_string(body.size())},
              body);
}

TEST_F(HttpLimits, ConnectionsBeyondTheLimitAreClosedAtOnceWhenEveryClientHasShownTheToken) {
  platform::allow_open_files(2 * mcp::max_connections + 256);
  HttpServer server(env());
  const std::string healthz = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // Connections that have been answered and wait, kept alive, for their next request.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (size_t i = 0; i < mcp::max_connections; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(held.back()->send(shown_token(server, 1)));
    ASSERT_EQ(held.back()->receive().body, ping_answer(1)) << i;
  }
  RawConnection refused(server.port());
  refused.send(healthz);
  EXPECT_TRUE(refused.ends_silently());

  // Once one closes, a new connection is served again.
  held.pop_back();
  bool served = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!served && std::chrono::steady_clock::now() < deadline) {
    RawConnection next(server.port());
    next.send(healthz);
    served = next.receive().body == "ok";
  }
  EXPECT_TRUE(served);
  // None of the others was given up for it.
  for (size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(held[i]->send(shown_token(server, 2)));
    ASSERT_EQ(held[i]->receive().body, ping_answer(2)) << i;
  }
}

// `count` connections that send nothing, from a thread of their own: each one that the server
// closes is opened again at once, so that every slot the server frees is taken again.
class Squatters {
 public:
  Squatters(int port, size_t count) : thread_([this, port, count] { run(port, count); }) {}
  ~Squatters() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits until the server has closed, and they have opened again, at least `count`.
  bool wait_reopened(size_t count, std::chrono::seconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [this, count] { return reopened_ >= count; });
  }

 private:
  void run(int port, size_t count) {
    std::vector<std::unique_ptr<RawConnection>> connections(count);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      size_t reopened = 0;
      for (auto& connection : connections) {
        if (connection && connection->connected() &&
            !connection->ends_silently(std::chrono::milliseconds(0))) {
          continue;
        }
        if (connection) ++reopened;
        connection = std::make_unique<RawConnection>(port);
      }
      lock.lock();
      reopened_ += reopened;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  size_t reopened_ = 0;
  std::thread thread_;
};

TEST_F(HttpLimits, ClientsWithoutTheTokenCannotKeepOthersOut) {
  platform::allow_open_files(2 * mcp::max_connections + 256);
  HttpServer server(env());
  std::vector<std::unique_ptr<RawConnection>> shown;
  for (int i = 0; i < 3; ++i) {
    shown.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(shown.back()->send(shown_token(server, 1)));
    ASSERT_EQ(shown.back()->receive().body, ping_answer(1));
  }
  // Together with those three, more connections than there are slots: the server keeps closing
  // the oldest that has sent nothing, and they keep coming back.
  Squatters squatters(server.port(), mcp::max_connections);
  ASSERT_TRUE(squatters.wait_reopened(100, std::chrono::seconds(60)));

  const auto wait = std::chrono::seconds(20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(
        raw_http(server.port(), http_request("GET", "/healthz", {"Host: localhost"}), wait).body,
        "ok");
  }
  EXPECT_TRUE(server.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")
                  .body.starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"));
  // The oldest connections of all were never given up: their clients had shown the token.
  ASSERT_TRUE(squatters.wait_reopened(200, std::chrono::seconds(60)));
  for (auto& connection : shown) {
    ASSERT_TRUE(connection->send(shown_token(server, 3)));
    EXPECT_EQ(connection->receive(wait).body, ping_answer(3));
  }
}

TEST_F(HttpLimits, AnswersLeftUnreadHoldNoMoreThanTheirBudgetAndCostOnlyTheirClients) {
  HttpServer server(env({{"TEVRA_ENABLE_TRADING", "1"}}));
  const auto list = [](size_t id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})";
  };
  // Enough elements for the answer to pass the batch's cap, and a few more; not many more, since
  // every one is parsed.
  const size_t elements = mcp::max_batch_answer_bytes / server.post(list(0)).body.size() + 20;
  std::string batch = "[";
  for (size_t id = 0; id < elements; ++id) batch += (id ? "," : "") + list(id);
  batch += "]";
  const std::string request = post({"Host: localhost", "Authorization: Bearer " + server.token(),
                                    "Content-Length: " + std::to_string(batch.size())},
                                   batch);
  // The answer stops at the batch's cap: the elements after it are not run.
  const RawResponse whole = server.post(batch);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body.starts_with(R"([{"id":0,"jsonrpc":"2.0","result":{"tools":[)"));
  EXPECT_TRUE(whole.body.ends_with(
      R"(,{"error":{"code":-32004,"message":"배치 응답이 1048576바이트를 넘어 실행하지 않았습니다. )"
      R"(따로 보내 주세요"},"id":)" +
      std::to_string(elements - 1) + R"(,"jsonrpc":"2.0"}])"));
  EXPECT_GT(whole.body.size(), mcp::max_batch_answer_bytes);
  EXPECT_LT(whole.body.size(), 2 * mcp::max_batch_answer_bytes);

  // What a client that reads asks while the others do not: answers larger than the system takes
  // at once, so that each needs the shared budget.
  const auto list_batch = [&](const std::string& first) {
    std::string text = "[" + first;
    for (size_t id = 1; id < 200; ++id) text += "," + list(id);
    return text + "]";
  };
  const std::string order =
      R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"place_order","arguments":)"
      R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":3,"price":70000,)"
      R"("dry_run":false}}})";
  const std::string past_cap =
      R"(,{"error":{"code":-32004,"message":"배치 응답이 1048576바이트를 넘어 실행하지 않았습니다. )"
      R"(따로 보내 주세요"},"id":199,"jsonrpc":"2.0"}])";
  struct Read {
    int line;
    std::string body;
    std::string starts;  // empty: the answer is the one given before anyone stopped reading
    // (the chart is asked for once: twenty pages use up the brokerage's chart requests)
    std::string ends;
  };
  const Read reads[] = {
      {__LINE__,
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_chart",)"
       R"("arguments":{"symbol":"005930","period":"day","count":2000}}})",
       R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"candles\":[{\"close\":69500.0,)"
       R"(\"date\":\"20261215\",)",
       R"("volume":1264648}],"period":"day","symbol":"005930"}}})"},
      {__LINE__, list_batch(list(0)), "", ""},
      {__LINE__, list_batch(order),
       R"([{"id":0,"jsonrpc":"2.0","result":{"content":[{"text":"{\"Iscd\":\"005930\",)"
       R"(\"OrdNo\":\"0000000001\",\"OrdTm\":\"093000\",\"Qty\":3,\"Side\":\"buy\"}",)"
       R"("type":"text"}],"isError":false,"structuredContent":{"Iscd":"005930",)"
       R"("OrdNo":"0000000001","OrdTm":"093000","Qty":3,"Side":"buy"}}},{"id":1,)",
       past_cap},
  };
  // From 2025-06-18 tools and results say more: each answer is larger than what the socket takes
  // at once, and each batch's larger than what is left of the budget once others stop reading.
  const std::vector<std::string> reader = {"Host: localhost",
                                           "Authorization: Bearer " + server.token(),
                                           "MCP-Protocol-Version: 2025-06-18"};
  std::vector<std::string> before;
  for (const auto& read : reads) {
    SCOPED_TRACE(read.line);
    if (!read.starts.empty()) continue;
    before.push_back(server.post(read.body, reader).body);
  }

  // Clients that send the batch and do not read: the system takes a part of each answer, the
  // rest waits in the server as long as the shared budget lasts, and past it takes the bytes of
  // the oldest, which are reset. Each answer's first bytes leave before the next request. Those
  // held must be read within the write limit (30 s), so there are only a few more clients than
  // the budget holds.
  const size_t count = mcp::shared_answer_bytes / mcp::max_batch_answer_bytes + 8;
  std::vector<std::unique_ptr<RawConnection>> unread;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    unread.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(unread.back()->send(request));
    unread.back()->ends_silently(std::chrono::seconds(30));
  }
  // Small answers need no budget.
  EXPECT_EQ(raw_http(server.port(), http_request("GET", "/healthz", {"Host: localhost"})).body,
            "ok");
  EXPECT_TRUE(server.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")
                  .body.starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"));
  // Larger answers take the bytes of those who have read nothing for the longest, and arrive
  // whole. The order is sent once, and its answer arrives.
  for (size_t i = 0, same = 0; i < std::size(reads); ++i) {
    SCOPED_TRACE(reads[i].line);
    const RawResponse response = server.post(reads[i].body, reader);
    EXPECT_EQ(response.status, 200);
    EXPECT_GT(response.body.size(), 2 * mcp::socket_send_bytes);
    if (reads[i].starts.empty()) {
      EXPECT_TRUE(response.body == before[same++]);  // megabytes: not printed
    } else {
      EXPECT_EQ(response.body.substr(0, reads[i].starts.size()), reads[i].starts);
      EXPECT_TRUE(response.body.ends_with(reads[i].ends));
    }
  }
  EXPECT_EQ(sandbox_.stats()["counts"][brokerage_path::cash_order], 1);

  // Read at last, each held answer arrives whole; the others ended.
  size_t held = 0;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    const RawResponse response = unread[i]->receive(std::chrono::seconds(30));
    if (response.status == 0) continue;
    ++held;
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == whole.body);  // a megabyte: not printed
  }
  EXPECT_GE(held, 1u);
  EXPECT_LE(held, mcp::shared_answer_bytes / whole.body.size());
  EXPECT_LT(held, count);
}

// Connections that each send one byte of an unfinished head per second, from a thread of their
// own; a connection the server closes is replaced by a new one.
class Trickle {
 public:
  Trickle(int port, int count) : thread_([this, port, count] { run(port, count); }) {}
  ~Trickle() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits until every connection has sent a first piece.
  bool wait_started(std::chrono::seconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return rounds_ > 0; });
  }

 private:
  void run(int port, int count) {
    std::vector<std::unique_ptr<RawConnection>> connections(static_cast<size_t>(count));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      for (auto& connection : connections) {
        if (!connection || !connection->send("a")) {
          connection = std::make_unique<RawConnection>(port);
          connection->send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Slow: ");
        }
      }
      lock.lock();
      ++rounds_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int rounds_ = 0;
  std::thread thread_;
};

TEST_F(HttpLimits, TricklingClientsStarveNothing) {
  HttpServer server(env());
  Trickle trickle(server.port(), 200);
  ASSERT_TRUE(trickle.wait_started(std::chrono::seconds(30)));
  const auto wait = std::chrono::seconds(20);
  EXPECT_EQ(
      raw_http(server.port(), http_request("GET", "/healthz", {"Host: localhost"}), wait).body,
      "ok");
  EXPECT_EQ(server.post(ping_request(1)).body, ping_answer(1));
  EXPECT_TRUE(server.post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")
                  .body.starts_with(R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"));
}

TEST_F(HttpLimits, UnfinishedHeadsWithoutTheTokenDelayNoClientWithIt) {
  HttpServer server(env());
  // Each more than a connection's own read buffer holds, together far more than the pool that
  // large heads share: unfinished, they hold it until their time limit.
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Pad: " + std::string(60 * 1024, 'p');
  std::vector<std::unique_ptr<RawConnection>> heads;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    heads.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(heads.back()->send(head));
  }
  struct Case {
    int line;
    size_t pad;  // of a header field after the token's
  };
  const Case cases[] = {
      {__LINE__, 0},     // within the connection's own buffer
      {__LINE__, 3000},  // past it: from the pool, but not behind the heads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const RawResponse answered =
        server.post(ping_request(1), {"Host: localhost", "Authorization: Bearer " + server.token(),
                                      "X-Pad: " + std::string(c.pad, 'q')});
    EXPECT_EQ(answered.body, ping_answer(1));
  }
  // Answered while every head still waits: not once the first of them ended at its time limit.
  size_t pending = 0;
  for (auto& connection : heads) {
    pending += connection->ends_silently(std::chrono::milliseconds(0)) ? 0 : 1;
  }
  EXPECT_EQ(pending, heads.size());
}

}  // namespace
}  // namespace tevra::test
