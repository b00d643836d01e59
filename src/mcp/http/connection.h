// One client connection of the HTTP server: its requests read, answered and limited, one after
// another.
#pragma once

#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <memory>

#include "mcp/http/answer_budget.h"
#include "mcp/http/connection_slots.h"
#include "mcp/http/limits.h"
#include "mcp/http/memory_budget.h"
#include "mcp/http/worker_pool.h"
#include "mcp/server.h"

namespace tevra::mcp {

// A connection's socket: it belongs to one I/O context, whose one thread runs all its handlers.
using ConnectionSocket =
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;

// What every connection of one server shares. It must outlive them all.
struct ConnectionContext {
  ConnectionContext(std::shared_ptr<const ServerState> state, TimeLimits times)
      : state(std::move(state)), times(times) {}

  std::shared_ptr<const ServerState> state;
  TimeLimits times;
  WorkerPool* workers = nullptr;  // runs the requests that call a tool
  MemoryBudget read_budget{shared_read_bytes - token_read_bytes};
  MemoryBudget token_read_budget{token_read_bytes};  // for clients that have shown the token
  AnswerBudget answer_budget{shared_answer_bytes};
  ConnectionSlots slots{max_connections};
};

// Serves the requests that arrive on the socket, pipelined ones included, answering them in
// order, until the client closes, a limit or a malformed request ends the connection, its slot
// is taken by a newer connection, or the socket's I/O context stops. The caller has claimed
// `slot` from `context.slots`; the connection protects it once a request has passed the guard
// and releases it when it ends. Everything runs on the socket's I/O context, which one thread
// runs; tool calls run on the context's workers.
void serve_connection(ConnectionSocket socket, ConnectionContext& context,
                      ConnectionSlots::Id slot);

}  // namespace tevra::mcp
