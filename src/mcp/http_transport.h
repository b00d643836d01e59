// MCP over HTTP: the three routes' handlers and the request guard, independent of the HTTP
// server that carries them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/server.h"

namespace tevra::mcp {

inline constexpr std::string_view body_too_large_text =
    "Failed to buffer the request body: length limit exceeded";
inline constexpr std::string_view session_header = "mcp-session-id";
inline constexpr std::string_view json_type = "application/json";
inline constexpr std::string_view text_type = "text/plain; charset=utf-8";

// A batch with more elements is refused whole, before any element runs.
inline constexpr size_t max_batch_elements = 1000;

// The value of a request header exactly as sent, or nothing when it is absent. Names are
// compared without regard to case.
using HeaderLookup = std::function<std::optional<std::string_view>(std::string_view name)>;

struct HttpReply {
  int status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  std::optional<std::string> session_id;
  // It holds the outcome of an order that was sent or tried (a tools/call of an order tool that
  // ran, alone or in a batch): the connection never drops it for want of memory.
  bool carries_order = false;
};

enum class GuardRejection { Host, Origin, Token };

// Host must name this machine, an Origin must be allowed, the bearer token must match (compared
// in constant time). Nothing when the request may pass.
std::optional<GuardRejection> check_request_guard(const HeaderLookup& headers,
                                                  const ServerConfig& config);

// True when the Authorization field holds the bearer token (compared in constant time); never
// when none is configured. The fields may be those of a head still arriving.
bool shows_token(const HeaderLookup& headers, const ServerConfig& config);

// The request's own session id when it is usable, otherwise a new random UUID v4.
std::string session_id_for(const HeaderLookup& headers);
std::string new_session_id();

// What is decided about a POST to /mcp from its headers alone: the session id every answer
// carries, the revision it speaks, and the refusal (wrong Content-Type, then the guard, then an
// MCP-Protocol-Version that is no revision of ours: 400) when there is one. A refused
// request's body is not needed.
struct PostAdmission {
  std::string session_id;
  std::optional<HttpReply> refusal;
  // From the MCP-Protocol-Version header; a request without one speaks the oldest revision.
  Revision revision = oldest_revision;
};
PostAdmission admit_mcp_post(const ServerConfig& config, const HeaderLookup& headers);

// The body of an admitted POST as one JSON value with the members its text repeated, or the
// reply that ends the request: -32700 when it is no JSON text, -32600 for a batch of more than
// max_batch_elements.
Result<ParsedJson, HttpReply> read_mcp_body(std::string_view body, const std::string& session_id);

// True when the message, or an element of the batch, is a tools/call: its answer may wait on
// the brokerage.
bool calls_tool(const Json& message);

// The part of a reply that waits for the brokerage. Run it once.
using ReplyJob = std::function<HttpReply(ToolCalls tools)>;
// A started message or batch: its reply, or the job that gives it.
using ReplyStart = std::variant<HttpReply, ReplyJob>;

// Starts the message or each element of the batch (start_message, with the origin, whose
// duplicates are the whole body's: each element is given those inside it): the reply when
// everything was answered at once, otherwise the job that runs the tool calls that wait for the
// brokerage, one after another, in order. The reply is 200 with the responses, or 202 when there
// are none. Once a batch's responses pass max_batch_answer_bytes, the elements still to come are
// not run; each request among them is answered with -32004. The reply carries_order when a job of
// an order tool ran.
ReplyStart start_mcp_message(const ServerState& state, const Json& message, Origin origin);

// start_mcp_message, then the job, if any, with `tools`.
HttpReply answer_mcp_message(const ServerState& state, const Json& message, Origin origin,
                             ToolCalls tools = ToolCalls::Run);

HttpReply handle_mcp_get(const ServerState& state, const HeaderLookup& headers);
HttpReply handle_healthz();

}  // namespace tevra::mcp
