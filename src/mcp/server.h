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

// The answer to a tools/call that was not run because every worker was busy: a tool failure,
// so that the caller knows nothing was sent.
inline constexpr std::string_view tools_busy_text =
    "처리 중인 도구 호출이 많아 실행하지 않았습니다. 잠시 후 다시 시도하세요";

// Whether a tools/call runs its tool, or is answered with tools_busy_text without running it.
enum class ToolCalls { Run, Busy };

// Answers initialize, ping, tools/list, tools/call and notifications/initialized; every problem
// becomes an error Response, and a notification gets nothing (its work is done all the same).
// Only a tools/call may wait on the network. Safe to call from several threads at once.
std::optional<Response> handle_message(const ServerState& state, const Json& message,
                                       ToolCalls tools = ToolCalls::Run);

}  // namespace tevra::mcp
