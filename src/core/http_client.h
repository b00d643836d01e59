// The HTTPS client: libcurl behind a small interface. One client is one connection pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace tevra {

struct HttpHeader {
  std::string name;
  std::string value;  // an empty value is sent as an empty value, not left out
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Post;
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::string body;
  // For requests that must never reach the server twice (orders, access tokens): sent over
  // HTTP/1.1 on a new connection that is closed afterwards, so that no layer can send it again
  // on another connection. Other requests use the pool's kept-alive connections.
  bool single_use_connection = false;
  // For a request that is wanted only for a while (an access token that an order waits for):
  // it gives up at `give_up_at` when that comes before the client's own limits. Requests that
  // must run to their answer leave it unset.
  std::optional<Instant> give_up_at;
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response, as received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Why no complete response arrived.
struct HttpFailure {
  // True only when the request provably never left: no connection (or no TLS session) could be
  // made, or the request could not be prepared. Anything else may have reached the server.
  bool not_sent = false;
  // The client's description: libcurl's words, or a Korean text for a passed limit or an
  // oversized body.
  std::string description;
};

struct HttpClientOptions {
  // A PEM file of certificates to trust instead of the system's public roots (tests).
  std::optional<std::string> ca_file;
  // Limits of every exchange: until the connection (TLS included) is made, and from the start
  // to the last body byte. Zero waits without limit.
  std::chrono::milliseconds connect_limit{10000};
  std::chrono::milliseconds overall_limit{30000};
  // A body that grows beyond this is refused while it streams in.
  uint64_t max_body_bytes = 64 * 1024 * 1024;
};

// Whatever carries the broker client's requests: the network (HttpClient), or an answer from
// memory in tests and fuzzers.
class HttpSender {
 public:
  virtual ~HttpSender() = default;
  // One exchange, never repeated. Thread-safe.
  virtual Result<HttpResponse, HttpFailure> send(const HttpRequest& request) = 0;
};

class HttpClient final : public HttpSender {
 public:
  // Builds the client; nothing is loaded or connected until the first request. Certificates are
  // verified, the proxy environment variables are honoured, no user agent is sent.
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One exchange, never repeated by this client. Thread-safe: concurrent calls use separate
  // connections from the pool.
  Result<HttpResponse, HttpFailure> send(const HttpRequest& request) override;

 private:
  struct Pool;
  HttpClientOptions options_;
  std::once_flag pool_once_;
  std::unique_ptr<Pool> pool_;
  std::string load_error_;
};

// "30초", "0.25초": a limit as people read it.
std::string seconds_text(std::chrono::milliseconds limit);

// "64 MiB", "64 KiB", "1000 바이트".
std::string size_text(uint64_t bytes);

}  // namespace tevra
