/*
 * Turns the bytes of HTTP requests into steps a connection carries out, without doing any I/O
 * itself. begin() resets the per-request state; feed() runs the parser, and once the head is in,
 * on_head() routes it through decide(), which may settle the answer from the head alone.
 * on_complete() either answers the MCP body at once or hands a tool call back as a CallTool step,
 * whose reply comes in later through answer(). Every answer goes through send(), which builds the
 * status line and header fields. begin() must come before feed(), buffer_full() and answer(), and
 * again after end(); authenticated_ outlasts each request.
 */
#include "mcp/http_exchange.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "core/fault.h"
#include "mcp/http_limits.h"
#include "mcp/http_router.h"

namespace tevra::mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Builds a step of the given kind, with every other field left at its default.
ExchangeStep step_of(ExchangeStep::Kind kind) {
  ExchangeStep step;
  step.kind = kind;
  return step;
}

HttpReply bare_reply(int status) { return {status, "", "", std::nullopt}; }

void append_field(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

void HttpExchange::begin() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(max_head_bytes));
  parser_->body_limit(max_body_bytes);
  phase_ = Phase::Head;
  head_bytes_ = 0;
  answer_.reset();
  allow_.clear();
  session_id_.clear();
  // Only a POST to /mcp sets revision_ in decide(), so every other request keeps the oldest
  // revision.
  revision_ = oldest_revision;
}

// used counts what the parser took from data. The loop ends when the parser needs more bytes or
// makes no progress, so the caller keeps the rest and offers it again.
ExchangeStep HttpExchange::feed(std::string_view data, size_t& used) {
  TEVRA_DEBUG_ASSERT(parser_.has_value());  // begin() comes first, and again after end()
  used = 0;
  while (used < data.size()) {
    beast::error_code ec;
    const size_t taken = parser_->put(asio::buffer(data.data() + used, data.size() - used), ec);
    used += taken;
    if (phase_ == Phase::Head) head_bytes_ += taken;
    if (ec == http::error::need_more) break;
    if (ec) return refuse(ec);
    if (phase_ == Phase::Head && parser_->is_header_done()) {
      if (auto step = on_head()) return std::move(*step);
      // The body may already be in data, so the loop goes on feeding it without returning.
      continue;  // the body follows
    }
    if (parser_->is_done()) return on_complete();
    if (taken == 0) break;
  }
  // Bytes not yet fed count against the head too, so a head that cannot fit is refused early. With
  // 100 bytes taken and 20 left, 120 is compared with the limit.
  if (phase_ == Phase::Head && head_bytes_ + (data.size() - used) > max_head_bytes) {
    return refuse(http::error::header_limit);
  }
  // The default step is ReadMore.
  return {};
}

ExchangeStep HttpExchange::buffer_full() {
  TEVRA_DEBUG_ASSERT(parser_.has_value());
  // A full buffer is refused with 431 during the head, and as a bad chunk (400) during the body.
  return refuse(phase_ == Phase::Head ? http::error::header_limit : http::error::bad_chunk);
}

// The head is in: decide what the answer depends on, then take the body (kept only when the
// answer needs it). Nothing when the body is to be read.
std::optional<ExchangeStep> HttpExchange::on_head() {
  if (head_bytes_ > max_head_bytes) return refuse(http::error::header_limit);
  phase_ = Phase::Body;
  if (!run_guarded([this] { decide(); })) return send(bare_reply(500), true);
  // A body whose answer is already known is still parsed to its end but not kept, so the next
  // request starts at the right byte.
  if (answer_) parser_->discard_body();
  if (parser_->is_done()) return on_complete();
  parser_->eager(true);
  if (parser_->expects_continue()) return step_of(ExchangeStep::Kind::SendContinue);
  return std::nullopt;
}

void HttpExchange::decide() {
  const HeaderLookup headers = [this](std::string_view name) { return parser_->field(name); };
  Routed routed = route_request(parser_->method(), parser_->target());
  switch (routed.route) {
    case Route::McpPost: {
      auto admission = admit_mcp_post(state_.config, headers);
      session_id_ = std::move(admission.session_id);
      answer_ = std::move(admission.refusal);
      revision_ = admission.revision;
      // Once one request is admitted, the connection stays authenticated, even after a later
      // refusal.
      authenticated_ = authenticated_ || !answer_;
      break;
    }
    case Route::McpGet:
      answer_ = handle_mcp_get(state_, headers);
      break;
    case Route::Healthz:
      answer_ = handle_healthz();
      break;
    case Route::NotFound:
      answer_ = bare_reply(404);
      break;
    case Route::MethodNotAllowed:
      answer_ = bare_reply(405);
      allow_ = std::move(routed.allow);
      break;
  }
}

// The whole request is in. Everything but a tool call is answered here.
ExchangeStep HttpExchange::on_complete() {
  // An answer decided from the head wins, and the body is never looked at.
  if (answer_) return send(std::move(*answer_));
  std::optional<HttpReply> reply;
  std::shared_ptr<const Json> message;
  const bool handled = run_guarded([&] {
    auto read = read_mcp_body(parser_->take_body(), session_id_);
    if (!read) {
      reply = std::move(read).error();
    } else if (!calls_tool(*read)) {
      reply = answer_mcp_message(state_, *read, session_id_, ToolCalls::Run, revision_);
    } else {
      message = std::make_shared<const Json>(std::move(*read));
    }
  });
  // A fault while reading or answering the body gives a bare 500 and closes the connection.
  if (!handled) return send(bare_reply(500), true);
  if (reply) return send(std::move(*reply));
  // The tool call leaves the exchange here; the connection runs it and later passes its reply to
  // answer().
  ExchangeStep step = step_of(ExchangeStep::Kind::CallTool);
  step.message = std::move(message);
  step.session_id = session_id_;
  step.revision = revision_;
  return step;
}

ExchangeStep HttpExchange::answer(std::optional<HttpReply> reply) {
  TEVRA_DEBUG_ASSERT(parser_.has_value());
  // No reply means the worker's call faulted.
  if (!reply) return send(bare_reply(500), true);
  return send(std::move(*reply));
}

// Refuses a request the parser could not accept; the connection ends after the answer.
ExchangeStep HttpExchange::refuse(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    return send({413, std::string(text_type), std::string(body_too_large_text), std::nullopt},
                true);
  }
  // Any other parser error gives a bare 400.
  return send(bare_reply(ec == http::error::header_limit ? 431 : 400), true);
}

ExchangeStep HttpExchange::send(HttpReply reply, bool close) {
  ExchangeStep step = step_of(ExchangeStep::Kind::Answer);
  const bool old_version = parser_->version() == 10;
  // A request not fully parsed cannot keep the connection, since its unread bytes would be taken
  // as the next request.
  step.keep_alive = !close && parser_->is_done() && parser_->keep_alive();
  const auto status = static_cast<unsigned>(reply.status);
  std::string& head = step.head;
  head.assign(old_version ? "HTTP/1.0 " : "HTTP/1.1 ");
  head.append(std::to_string(status)).append(" ");
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  head.append(reason.data(), reason.size()).append("\r\n");
  if (!reply.content_type.empty()) append_field(head, "Content-Type", reply.content_type);
  if (reply.session_id) append_field(head, session_header, *reply.session_id);
  if (!allow_.empty()) append_field(head, "Allow", allow_);
  // Each version's default goes unsaid.
  if (!step.keep_alive && !old_version) append_field(head, "Connection", "close");
  if (step.keep_alive && old_version) append_field(head, "Connection", "keep-alive");
  append_field(head, "Content-Length", std::to_string(reply.body.size()));
  head.append("\r\n");
  step.body = std::move(reply.body);
  return step;
}

}  // namespace tevra::mcp
