// The protocol side of one HTTP connection, without any I/O: the bytes of its requests in, what
// the connection does next out (read more, write "100 Continue", write an answer, run a tool
// call). The connection feeds it what it reads and carries out each step; the time limits, the
// read buffer and the workers that run tool calls stay with the connection.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/http_request.h"
#include "mcp/http_transport.h"
#include "mcp/server.h"

namespace tevra::mcp {

inline constexpr std::string_view continue_text = "HTTP/1.1 100 Continue\r\n\r\n";

struct ExchangeStep {
  enum class Kind {
    ReadMore,      // everything given was taken, and the request is not complete
    SendContinue,  // the client waits for continue_text before it sends the body; then feed again
    Answer,        // write head and body; then begin the next request, or end when !keep_alive
    CallTool,      // start `message` (start_mcp_message), run its job, if any, on a worker, then
                   // hand the reply to answer()
  };
  Kind kind = Kind::ReadMore;
  std::string head;  // Answer: status line and header fields
  std::string body;  // Answer
  bool keep_alive = false;
  std::shared_ptr<const Json> message;  // CallTool
  std::string session_id;               // CallTool: what its answer carries
  Revision revision = oldest_revision;  // CallTool: the revision the request speaks
};

class HttpExchange {
 public:
  // `state` must outlive the exchange.
  explicit HttpExchange(const ServerState& state) : state_(state) {}

  // Starts the next request with a fresh parser; nothing of the last one is kept. Comes before
  // feed, buffer_full and answer, first and after end() (debug builds check).
  void begin();
  // True until the current request's head is complete.
  bool in_head() const { return phase_ == Phase::Head; }
  // True from the moment a request to /mcp on this connection has passed the guard (the head
  // decides; the body may still be on its way): its client holds the token.
  bool authenticated() const { return authenticated_; }

  // Gives the request `data` from its start; `used` tells how much of it was taken. What is left
  // belongs to the request or to the ones after it, and is given again. Head and body limits
  // and malformed requests end in an Answer that closes the connection.
  ExchangeStep feed(std::string_view data, size_t& used);
  // The answer when the read buffer is full and the request still incomplete.
  ExchangeStep buffer_full();
  // The answer to a tools/call that a worker ran; nothing when it faulted.
  ExchangeStep answer(std::optional<HttpReply> reply);
  // The connection ends: the parser and what it holds go.
  void end() { parser_.reset(); }

 private:
  enum class Phase { Head, Body };

  std::optional<ExchangeStep> on_head();
  void decide();
  ExchangeStep on_complete();
  ExchangeStep refuse(boost::beast::error_code ec);
  ExchangeStep send(HttpReply reply, bool close = false);

  const ServerState& state_;
  std::optional<RequestParser> parser_;
  Phase phase_ = Phase::Head;
  size_t head_bytes_ = 0;            // of the current head, already given to the parser
  std::optional<HttpReply> answer_;  // decided from the head, sent once the body is in
  std::string allow_;
  std::string session_id_;
  Revision revision_ = oldest_revision;
  bool authenticated_ = false;  // of the connection, not of one request
};

}  // namespace tevra::mcp
