// The transport-independent MCP server: one JSON value in, at most one Response out.
#pragma once

#include <memory>
#include <optional>

#include "core/broker_client.h"
#include "mcp/rpc.h"
#include "mcp/server_config.h"

namespace tevra::mcp {

inline constexpr std::string_view protocol_version = "2024-11-05";
inline constexpr std::string_view server_name = "Lumivane";
inline constexpr std::string_view server_version = "0.1.0";

// One per process, shared read-only by every request.
struct ServerState {
  std::shared_ptr<BrokerClient> client;
  ServerConfig config;
};

// Answers initialize, ping, tools/list, tools/call and notifications/initialized; every problem
// becomes an error Response, and a notification gets nothing (its work is done all the same).
// Safe to call from several threads at once.
std::optional<Response> handle_message(const ServerState& state, const Json& message);

}  // namespace tevra::mcp
