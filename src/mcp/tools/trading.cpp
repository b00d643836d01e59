#include "mcp/tools/handlers.h"

#include <initializer_list>
#include <memory>

namespace tevra::mcp {

namespace {

// The identifying members must be strings; their values, like the other members the catalogue let
// through (only those of the tool's schema, each named once), travel to the brokerage unchanged
// inside the whole argument value.
std::optional<std::string> missing_member(const Json& args,
                                          std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto value = require_str(args, key); !value) return std::move(value).error();
  }
  return std::nullopt;
}

// Everything up to the network is decided now: the arguments, the dry run, the trading guard and
// the caps. Only a real order that passed them all becomes a job.
ToolStart order_tool(BrokerClient& client, const Json& args,
                     std::initializer_list<const char*> required, OrderType type) {
  if (auto missing = missing_member(args, required)) return unexpected(std::move(*missing));
  auto dry_run = dry_run_arg(args);
  if (!dry_run) return unexpected(std::move(dry_run).error());
  auto started = client.prepare_order(type, args, *dry_run ? OrderMode::DryRun : OrderMode::Real);
  if (!started) return unexpected(started.error().display());
  if (auto* dry_result = std::get_if<Json>(&*started)) {
    return deliver(Result<Json, ClientError>(std::move(*dry_result)), write_unchanged);
  }
  // A job is a std::function, and so may be copied; the order inside it cannot be. Its first run
  // spends it, and any later run (of the job or of a copy) finds it spent, which send_order
  // meets with a panic before anything is journaled or sent.
  auto order = std::make_shared<PreparedOrder>(std::get<PreparedOrder>(std::move(*started)));
  return ToolJob([&client, order](const Caller& caller) {
    return deliver(client.send_order(std::move(*order), caller), write_unchanged);
  });
}

}  // namespace

// The catalogue also lists quantity as required; see there why it is not checked here.
ToolStart place_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "symbol", "side"}, OrderType::Cash);
}

ToolStart revise_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "order_no"}, OrderType::Revise);
}

ToolStart cancel_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "order_no"}, OrderType::Cancel);
}

}  // namespace tevra::mcp
