// The HTTPS client: libcurl behind a small interface. One client is one connection pool.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tevra {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Post;
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::string body;
  // The whole exchange, connection to last body byte; zero waits as long as the connection lives.
  std::chrono::milliseconds timeout{0};
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response, as received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpClientOptions {
  // A PEM file of certificates to trust instead of the system's public roots (tests).
  std::optional<std::string> ca_file;
};

class HttpClient {
 public:
  // Builds the client; nothing is loaded or connected until the first request. Certificates are
  // verified, the proxy environment variables are honoured, no user agent is sent.
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange. The error is the client's description of why no complete response arrived.
  // Thread-safe: concurrent calls use separate connections from the pool.
  Result<HttpResponse, std::string> send(const HttpRequest& request);

 private:
  struct Pool;
  HttpClientOptions options_;
  std::once_flag pool_once_;
  std::unique_ptr<Pool> pool_;
  std::string load_error_;
};

}  // namespace tevra
