// A scripted HTTP server on 127.0.0.1 inside the test process: it records every request and
// answers with whatever the test's handler returns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tevra::test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string header(const std::string& name) const;  // case-insensitive; empty when absent
  bool has_header(const std::string& name) const;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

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
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

}  // namespace tevra::test
