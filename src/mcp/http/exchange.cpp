/*
 * Turns the bytes of one connection's requests into the next step for the connection, with a fresh
 * beast-based parser for each request. Once the head is in, decide() routes and admits it and may
 * fix the answer already, in which case the body is parsed but not kept. When the whole request is
 * in, a decided answer is sent; otherwise the MCP body is read and answered here, or handed out as
 * a ToolCallJob. framed() builds every answer's status line and fields, and any fault under
 * run_guarded becomes a 500 that closes the connection.
 */
#include "mcp/http/exchange.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

#include "base/fault.h"
#include "mcp/http/limits.h"
#include "mcp/http/router.h"

namespace tevra::mcp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Only a status: empty content type and body, no session id, so framed() writes no Content-Type
// field.
HttpReply bare_reply(int status) { return {status, "", "", std::nullopt}; }

void append_field(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

// The answer stays open only when the request allows it and `close` is not asked. For example, an
// HTTP/1.0 request that may stay open gets "Connection: keep-alive", and a closing HTTP/1.1 answer
// gets "Connection: close".
Answer framed(HttpReply reply, const AnswerFrame& frame, bool close) {
  Answer answer;
  answer.keep_alive = !close && frame.keep_alive;
  answer.carries_order = reply.carries_order;
  const auto status = static_cast<unsigned>(reply.status);
  std::string& head = answer.head;
  head.assign(frame.old_version ? "HTTP/1.0 " : "HTTP/1.1 ");
  head.append(std::to_string(status)).append(" ");
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  head.append(reason.data(), reason.size()).append("\r\n");
  if (!reply.content_type.empty()) append_field(head, "Content-Type", reply.content_type);
  if (reply.session_id) append_field(head, session_header, *reply.session_id);
  if (!frame.allow.empty()) append_field(head, "Allow", frame.allow);
  // Each version's default goes unsaid.
  if (!answer.keep_alive && !frame.old_version) append_field(head, "Connection", "close");
  if (answer.keep_alive && frame.old_version) append_field(head, "Connection", "keep-alive");
  // Always written, even for an empty body, so the client finds the answer's end without the
  // connection closing.
  append_field(head, "Content-Length", std::to_string(reply.body.size()));
  head.append("\r\n");
  answer.body = std::move(reply.body);
  return answer;
}

}  // namespace

Answer ToolCallJob::run(ToolCalls tools) const {
  std::optional<HttpReply> reply;
  // The reply stays empty when the call faulted.
  run_guarded([&] { reply = reply_(tools); });
  if (!reply) return framed(bare_reply(500), frame_, true);
  return framed(std::move(*reply), frame_, false);
}

void HttpExchange::begin() {
  // The limits are set before any byte reaches the new parser.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(max_head_bytes));
  parser_->body_limit(max_body_bytes);
  phase_ = Phase::Head;
  head_bytes_ = 0;
  answer_.reset();
  allow_.clear();
  session_id_.clear();
  // authenticated_ is not reset here: it belongs to the connection, not to the request.
  revision_ = oldest_revision;
}

bool HttpExchange::shows_token() const {
  if (authenticated_) return true;
  // Once the head is complete, the guard has already decided and authenticated_ holds the answer.
  if (!parser_ || phase_ != Phase::Head) return false;
  const HeaderLookup headers = [this](std::string_view name) { return parser_->field(name); };
  return mcp::shows_token(headers, state_.config);
}

Fed HttpExchange::feed(std::string_view data) {
  TEVRA_DEBUG_ASSERT(parser_.has_value());  // begin() comes first, and again after end()
  const bool in_head = phase_ == Phase::Head;
  Fed fed;
  fed.step = take(data, fed.used);
  // True only when this very call moved the request out of the head phase.
  fed.head_complete = in_head && phase_ != Phase::Head;
  return fed;
}

ExchangeStep HttpExchange::take(std::string_view data, size_t& used) {
  used = 0;
  while (used < data.size()) {
    beast::error_code ec;
    const size_t taken = parser_->put(asio::buffer(data.data() + used, data.size() - used), ec);
    used += taken;
    // Only bytes taken during the head phase count toward the head limit.
    if (phase_ == Phase::Head) head_bytes_ += taken;
    if (ec == http::error::need_more) break;
    if (ec) return refuse(ec);
    if (phase_ == Phase::Head && parser_->is_header_done()) {
      if (auto step = on_head()) return std::move(*step);
      continue;  // the body follows
    }
    if (parser_->is_done()) return on_complete();
    // A parser that takes nothing and is not done needs more bytes; looping again would spin.
    if (taken == 0) break;
  }
  // Unparsed bytes count too, so with limit L, L-10 bytes parsed and 20 waiting are refused with
  // 431 before the head's end is seen.
  if (phase_ == Phase::Head && head_bytes_ + (data.size() - used) > max_head_bytes) {
    return refuse(http::error::header_limit);
  }
  return ReadMore{};
}

Answer HttpExchange::buffer_full() {
  TEVRA_DEBUG_ASSERT(parser_.has_value());
  // Inside the body, a full buffer means a body whose framing never lets the bytes be consumed; it
  // is answered with 400.
  return refuse(phase_ == Phase::Head ? http::error::header_limit : http::error::bad_chunk);
}

// The head is in: decide what the answer depends on, then take the body (kept only when the
// answer needs it). Nothing when the body is to be read.
std::optional<ExchangeStep> HttpExchange::on_head() {
  if (head_bytes_ > max_head_bytes) return refuse(http::error::header_limit);
  phase_ = Phase::Body;
  // A fault while deciding is answered with 500 and the connection ends.
  if (!run_guarded([this] { decide(); })) return send(bare_reply(500), true);
  // The answer no longer depends on the body, which is still parsed so that the next request is
  // found.
  if (answer_) parser_->discard_body();
  if (parser_->is_done()) return on_complete();
  // From here on, put() parses as much of the body as it is given in one call.
  parser_->eager(true);
  if (parser_->expects_continue()) return SendContinue{};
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
      // Stays true for the connection once any POST is admitted without refusal.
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

// The whole request is in. Everything but a tool call that waits for the brokerage is answered
// here; that one is started, and left as a job.
ExchangeStep HttpExchange::on_complete() {
  // The head decided this answer; the body has only been read past.
  if (answer_) return send(std::move(*answer_));
  std::optional<HttpReply> reply;
  std::optional<ToolCallJob> job;
  const bool handled = run_guarded([&] {
    auto read = read_mcp_body(parser_->take_body(), session_id_);
    if (!read) {
      reply = std::move(read).error();
      return;
    }
    Origin origin{session_id_, steady_now(), nullptr, revision_, std::move(read->duplicates),
                  nullptr};
    if (!calls_tool(read->value)) {
      reply = answer_mcp_message(state_, read->value, std::move(origin));
    } else {
      // The job's caller has gone once its client has: the connection watches for that.
      auto departed = std::make_shared<Cancellation>();
      origin.gone = departed;
      ReplyStart started = start_mcp_message(state_, read->value, std::move(origin));
      if (auto* at_once = std::get_if<HttpReply>(&started)) {
        reply = std::move(*at_once);
      } else {
        job.emplace(std::get<ReplyJob>(std::move(started)), std::move(departed), frame());
      }
    }
  });
  // A fault while reading or handling the body is answered with 500 and the connection ends.
  if (!handled) return send(bare_reply(500), true);
  if (reply) return send(std::move(*reply));
  return RunTool{std::move(*job)};
}

// Refuses a request the parser could not accept; the connection ends after the answer.
Answer HttpExchange::refuse(beast::error_code ec) {
  if (ec == http::error::body_limit) {
    return send({413, std::string(text_type), std::string(body_too_large_text), std::nullopt},
                true);
  }
  // header_limit gives 431; every other parser error gives 400.
  return send(bare_reply(ec == http::error::header_limit ? 431 : 400), true);
}

Answer HttpExchange::send(HttpReply reply, bool close) {
  return framed(std::move(reply), frame(), close);
}

AnswerFrame HttpExchange::frame() const {
  // version() 10 is HTTP/1.0. A request answered before the parser finished never keeps the
  // connection, since the rest of it could not be told apart from the next request.
  return {parser_->version() == 10, parser_->is_done() && parser_->keep_alive(), allow_};
}

}  // namespace tevra::mcp
