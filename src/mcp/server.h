// The transport-independent MCP server: one JSON value in, at most one Response out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/broker_client.h"
#include "core/caller.h"
#include "mcp/call_registry.h"
#include "mcp/revision.h"
#include "mcp/rpc.h"
#include "mcp/server_config.h"

namespace tevra::mcp {

// What `initialize` reports as the server. The version is the MCP server's own, apart from the
// program's (`current_version`, which the update check compares): hosts show and keep it, and it
// changes only when what the server offers them changes, not with every release of the program.
inline constexpr std::string_view server_name = "Lumivane";
inline constexpr std::string_view server_version = "0.1.0";

// One per process, shared read-only by every request.
struct ServerState {
  std::shared_ptr<BrokerClient> client;
  ServerConfig config;
  std::shared_ptr<CallRegistry> calls = std::make_shared<CallRegistry>();
};

// Where a message came from: its session (empty on stdio), when it arrived, the flag the
// transport sets when the caller has gone (its connection closed, or the host ended standard
// input), the MCP revision in force for it, and the members its text repeated (as
// parse_json_noting_duplicates found them in the text the message was read from), which the
// order tools refuse.
struct Origin {
  std::string session;
  Instant arrived = steady_now();
  std::shared_ptr<const Cancellation> gone;
  Revision revision = oldest_revision;
  DuplicateMembers duplicates;
  // The message's own flag, for a transport that registers it for cancellation while it still
  // waits in line (stdio reads ahead): its call then answers to that flag, so that a
  // cancellation that came before the call started still reaches it. Otherwise the call gets a
  // flag of its own when it starts.
  std::shared_ptr<Cancellation> withdrawn;
};

// The answer to a tools/call that was not run because every worker was busy: a tool failure,
// so that the caller knows nothing was sent.
inline constexpr std::string_view tools_busy_text =
    "처리 중인 도구 호출이 많아 실행하지 않았습니다. 잠시 후 다시 시도하세요";

// Whether a tools/call runs its tool, or is answered with tools_busy_text without running it.
enum class ToolCalls { Run, Busy };

// The part of a message's answer that waits for the brokerage. Run it once.
using MessageJob = std::function<std::optional<Response>(ToolCalls tools)>;
// A started message: its answer (nothing for a notification), or the job that gives it.
using MessageStart = std::variant<std::optional<Response>, MessageJob>;

// Answers initialize, ping, tools/list, tools/call, notifications/initialized and
// notifications/cancelled (which cancels the call of the origin's session that it names);
// every problem becomes an error Response, and a notification gets nothing (its work is done all
// the same). Everything is answered at once except a tools/call that must ask the brokerage:
// that one becomes a job, registered for cancellation until the job has run. Safe to call from
// several threads at once.
MessageStart start_message(const ServerState& state, const Json& message,
                           const Origin& origin = {});

// start_message, then the job, if any, with `tools`.
std::optional<Response> handle_message(const ServerState& state, const Json& message,
                                       ToolCalls tools = ToolCalls::Run, const Origin& origin = {});

}  // namespace tevra::mcp
