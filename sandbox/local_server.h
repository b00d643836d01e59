// A small HTTP/1.1 server on 127.0.0.1 for stand-ins of outside services: the sandbox brokerage
// and the tests' fake servers. Every request goes to one handler, whose reply may also misbehave
// on purpose the way broken networks and servers do.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace sandbox {

struct ServedRequest {
  std::string method;
  std::string target;                                        // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  uint64_t connection = 0;  // the connection it came on, numbered from 1 in accepting order
  bool reused = false;      // an earlier request came on the same connection
};

// What the server does instead of answering normally.
enum class Misbehaviour {
  None,
  Close,          // closes the connection after reading the request, without an answer
  CloseIfReused,  // the same, but only on a connection that served a request before
  Stall,          // never answers; the connection stays open until the client leaves
  EndlessBody,    // a 200 answer whose chunked body never ends
  ResetMidBody,   // the head and part of the body, then a connection reset
};

struct ServedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";             // the first header, unless empty
  std::vector<std::pair<std::string, std::string>> headers;  // then these, in this order
  std::chrono::milliseconds delay{0};  // waited before the answer (or the misbehaviour)
  Misbehaviour misbehaviour = Misbehaviour::None;
};

// Called on the server's threads, possibly for several connections at once. An exception
// becomes a 500 answer.
using Handler = std::function<ServedReply(const ServedRequest&)>;

class LocalServer {
 public:
  // Binds 127.0.0.1:`port` (0: a port of the system's choice) without address reuse, so that a
  // port someone else holds stays theirs, and serves plain HTTP on threads of its own. The error
  // is the system's description.
  static tevra::Result<std::unique_ptr<LocalServer>, std::string> start(Handler handler,
                                                                        uint16_t port = 0);
  // The same over TLS, with a PEM certificate chain and private key.
  static tevra::Result<std::unique_ptr<LocalServer>, std::string> start_tls(
      Handler handler, uint16_t port, const std::string& cert_file, const std::string& key_file);

  // Closes every connection, stalled and endless ones included, and stops the threads. Waits for
  // handlers that are running.
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  uint16_t port() const;
  // Blocks for as long as the server runs, that is, until the process ends.
  void wait();

  struct Engine;

 private:
  explicit LocalServer(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace sandbox
