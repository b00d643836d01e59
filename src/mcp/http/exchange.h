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
#include <variant>

#include "core/caller.h"
#include "mcp/http/request.h"
#include "mcp/http_transport.h"
#include "mcp/server.h"

namespace tevra::mcp {

inline constexpr std::string_view continue_text = "HTTP/1.1 100 Continue\r\n\r\n";

// What the request decides of its answer's head, whatever the answer turns out to be.
struct AnswerFrame {
  bool old_version = false;  // HTTP/1.0
  bool keep_alive = false;   // the request lets the connection go on after its answer
  std::string allow;         // the methods a 405 names
};

// Everything given was taken, and the request is not complete.
struct ReadMore {};
// The client waits for continue_text before it sends the body; write it, then feed again.
struct SendContinue {};
// Write head and body; then begin the next request, or end the connection when !keep_alive.
struct Answer {
  std::string head;  // status line and header fields
  std::string body;
  bool keep_alive = false;
  bool carries_order = false;  // HttpReply::carries_order
};

// A tools/call that waits for the brokerage, started and ready to run once, on any thread: on a
// worker, or at once with ToolCalls::Busy when no worker is free.
class ToolCallJob {
 public:
  ToolCallJob(ReplyJob reply, std::shared_ptr<Cancellation> departed, AnswerFrame frame)
      : reply_(std::move(reply)), departed_(std::move(departed)), frame_(std::move(frame)) {}

  // The call's answer; a 500 that ends the connection when the call faulted.
  Answer run(ToolCalls tools) const;
  // Cancelled when the client goes away while the call runs: an order of the call then does not
  // leave for nobody.
  const std::shared_ptr<Cancellation>& departed() const { return departed_; }

 private:
  ReplyJob reply_;
  std::shared_ptr<Cancellation> departed_;
  AnswerFrame frame_;
};

// Run the job, then write its answer as an Answer.
struct RunTool {
  ToolCallJob job;
};

using ExchangeStep = std::variant<ReadMore, SendContinue, Answer, RunTool>;

// What feed() did with the bytes it was given.
struct Fed {
  ExchangeStep step;
  size_t used = 0;             // taken from the start of the bytes; the rest is given again
  bool head_complete = false;  // the current request's head ended among them: its body follows
};

class HttpExchange {
 public:
  // `state` must outlive the exchange and every job it hands out.
  explicit HttpExchange(const ServerState& state) : state_(state) {}

  // Starts the next request with a fresh parser; nothing of the last one is kept. Comes before
  // feed, buffer_full and answer, first and after end() (debug builds check).
  void begin();
  // True from the moment a request to /mcp on this connection has passed the guard (the head
  // decides; the body may still be on its way): its client holds the token.
  bool authenticated() const { return authenticated_; }
  // True when authenticated, or when the fields of the head still arriving already hold the
  // bearer token: a hint for who waits for memory, as the guard decides once the head is in.
  bool shows_token() const;

  // Gives the request `data` from its start. What is left unused belongs to the request or to
  // the ones after it, and is given again. Head and body limits and malformed requests end in an
  // Answer that closes the connection. Everything but a tools/call that waits for the brokerage
  // is answered here.
  Fed feed(std::string_view data);
  // The answer when the read buffer is full and the request still incomplete.
  Answer buffer_full();
  // The connection ends: the parser and what it holds go.
  void end() { parser_.reset(); }

 private:
  enum class Phase { Head, Body };

  ExchangeStep take(std::string_view data, size_t& used);
  std::optional<ExchangeStep> on_head();
  void decide();
  ExchangeStep on_complete();
  Answer refuse(boost::beast::error_code ec);
  Answer send(HttpReply reply, bool close = false);
  AnswerFrame frame() const;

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
