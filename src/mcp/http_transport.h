// MCP over HTTP: the three routes' handlers and the request guard, independent of the HTTP
// server that carries them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/server.h"

namespace tevra::mcp {

inline constexpr size_t max_body_bytes = 2097152;
inline constexpr std::string_view body_too_large_text =
    "Failed to buffer the request body: length limit exceeded";
inline constexpr std::string_view session_header = "mcp-session-id";

// The value of a request header (first of that name, case-insensitive), or nothing.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct HttpReply {
  int status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  std::optional<std::string> session_id;
};

enum class GuardRejection { Host, Origin, Token };

// Host must name this machine, an Origin must be allowed, the bearer token must match (compared
// in constant time). Nothing when the request may pass.
std::optional<GuardRejection> check_request_guard(const HeaderLookup& headers,
                                                  const ServerConfig& config);

// The request's own session id when it is usable, otherwise a new random UUID v4.
std::string session_id_for(const HeaderLookup& headers);
std::string new_session_id();

HttpReply handle_mcp_post(const ServerState& state, const HeaderLookup& headers,
                          std::string_view body);
HttpReply handle_mcp_get(const ServerState& state, const HeaderLookup& headers);
HttpReply handle_healthz();

// 32 random lower-case hexadecimal digits.
std::string generate_token();

// The four-line OpenAI Agents SDK snippet, without a final line feed.
std::string snippet_text(std::string_view endpoint, std::string_view token);

}  // namespace tevra::mcp
