// The HTTP server in process, over real sockets, against a brokerage that never answers.
#include "mcp/http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "mcp/http/limits.h"
#include "support/broker.h"
#include "support/held_port.h"
#include "support/raw_http.h"

namespace tevra::mcp {
namespace {

using test::RawConnection;
using test::RawResponse;

const std::string k_token = "0123456789abcdef";

// Every call finds the throttle's buckets refilled, so that every tool call goes on to the
// brokerage.
Instant hour_later() {
  static std::atomic<int> hours{0};
  return Instant(std::chrono::hours(++hours));
}

// The server running on a thread of its own until the object ends.
class RunningServer {
 public:
  explicit RunningServer(std::shared_ptr<const ServerState> state, TimeLimits times = {})
      : server_(std::move(*LoopbackServer::listen(std::move(state), 0, times))),
        thread_([this] { server_->run(); }) {}
  ~RunningServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return server_->port(); }

 private:
  std::unique_ptr<LoopbackServer> server_;
  std::thread thread_;
};

std::string post(const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + k_token +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string deposit_call(size_t id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"get_deposit","arguments":{"account":"1"}}})";
}

TEST(LoopbackServer, AStalledBrokerageDelaysNoPingAndCallsBeyondTheQueueAreRefusedAtOnce) {
  auto brokerage = std::make_unique<test::SilentListener>();
  ServerConfig config;
  config.token = k_token;
  auto client = test::shared_broker_client(brokerage->url(), {"key", "secret"},
                                           test::Trading::Disabled, hour_later);
  RunningServer server(std::make_shared<const ServerState>(ServerState{client, config}));
  // Before the server ends, the brokerage goes away: the stalled request fails and the workers
  // come free.
  struct Release {
    std::unique_ptr<test::SilentListener>& brokerage;
    ~Release() { brokerage.reset(); }
  } release{brokerage};

  // The first call waits for a token that never comes, the others for that first one: the
  // workers and the queue fill, and every call past them is answered at once without running.
  const size_t held = tool_workers + queued_tool_calls;
  const size_t refused = 5;
  std::vector<std::unique_ptr<RawConnection>> calls;
  for (size_t id = 0; id < held + refused; ++id) {
    calls.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(calls.back()->send(post(deposit_call(id))));
  }
  std::vector<size_t> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered.size() < refused && std::chrono::steady_clock::now() < deadline) {
    for (size_t id = 0; id < calls.size() && answered.size() < refused; ++id) {
      if (std::find(answered.begin(), answered.end(), id) != answered.end()) continue;
      const RawResponse response = calls[id]->receive(std::chrono::milliseconds(10));
      if (response.status == 0) continue;
      answered.push_back(id);
      SCOPED_TRACE(id);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, R"({"id":)" + std::to_string(id) +
                                   R"(,"jsonrpc":"2.0","result":{"content":[{"text":"오류: )" +
                                   std::string(tools_busy_text) +
                                   R"(","type":"text"}],"isError":true}})");
    }
  }
  ASSERT_EQ(answered.size(), refused);

  RawConnection ping(server.port());
  ASSERT_TRUE(ping.send(post(R"({"jsonrpc":"2.0","id":"p","method":"ping"})")));
  EXPECT_EQ(ping.receive(std::chrono::seconds(20)).body,
            R"({"id":"p","jsonrpc":"2.0","result":{}})");

  // The held calls are still waiting.
  size_t waiting = 0;
  for (size_t id = 0; id < calls.size(); ++id) {
    if (std::find(answered.begin(), answered.end(), id) != answered.end()) continue;
    if (calls[id]->receive(std::chrono::milliseconds(0)).status == 0) ++waiting;
  }
  EXPECT_EQ(waiting, held);
}

TEST(LoopbackServer, ClientsThatTakeTooLongAreCutOff) {
  test::HeldPort brokerage;
  ServerConfig config;
  config.token = k_token;
  auto client = test::shared_broker_client(brokerage.url());
  TimeLimits times;
  times.head = times.body = times.idle = std::chrono::milliseconds(200);
  RunningServer server(std::make_shared<const ServerState>(ServerState{client, config}), times);
  struct Case {
    int line;
    std::string sent;
  };
  const Case cases[] = {
      {__LINE__, ""},
      {__LINE__, "POST /mcp HTTP/1.1\r\nHost: localhost\r\nX-Slow: a"},
      {__LINE__, "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 9\r\n\r\n{"},
      {__LINE__,
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(c.sent));
    EXPECT_TRUE(connection.ends_silently(std::chrono::seconds(20)));
  }
  // Kept alive after an answer, then idle.
  RawConnection idle(server.port());
  ASSERT_TRUE(idle.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  EXPECT_EQ(idle.receive().body, "ok");
  EXPECT_TRUE(idle.ends_silently(std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tevra::mcp
