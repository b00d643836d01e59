// The HTTP server of HTTP mode: MCP over HTTP/1.1 on 127.0.0.1, within the limits of
// limits.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "mcp/http/limits.h"
#include "mcp/server.h"

namespace tevra::mcp {

class LoopbackServer {
 public:
  // Listens on 127.0.0.1 and `port` (0: a port of the system's choice) with a socket that no
  // other socket may share while it listens. The error is the system's description of why the
  // port could not be taken.
  static Result<std::unique_ptr<LoopbackServer>, std::string> listen(
      std::shared_ptr<const ServerState> state, uint16_t port, TimeLimits times = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const;

  // Serves the routes on the calling thread and the other I/O threads until stop(). When every
  // connection slot is taken, a new connection takes the slot of the oldest one that has not yet
  // had a request pass the guard, and is closed as soon as it is accepted only when there is
  // none. A fault while a request is handled ends only that request's connection.
  void run();
  // Makes run() return. Thread-safe.
  void stop();

 private:
  struct Impl;
  explicit LoopbackServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tevra::mcp
