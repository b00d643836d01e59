// A scripted HTTP server on 127.0.0.1 inside the test process: it records every request and
// answers with whatever the test's handler returns.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sandbox/local_server.h"

namespace tevra::test {

struct SeenRequest {
  std::string method;
  std::string path;                                          // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  uint64_t connection = 0;  // which connection it came on, numbered from 1
  bool reused = false;      // an earlier request came on the same connection
  std::string header(const std::string& name) const;  // case-insensitive; empty when absent
  bool has_header(const std::string& name) const;
};

using Misbehaviour = sandbox::Misbehaviour;

// Status, body, content type, further headers, a delay, and what to do instead of answering.
using CannedReply = sandbox::ServedReply;

class FakeServer {
 public:
  using Handler = std::function<CannedReply(const SeenRequest&)>;
  explicit FakeServer(Handler handler);
  ~FakeServer();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<SeenRequest> requests() const;
  size_t count(const std::string& path) const;

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
  std::unique_ptr<sandbox::LocalServer> server_;  // last: it stops before what it uses goes
  int port_ = 0;
};

}  // namespace tevra::test
