#include "mcp/tools/handlers.h"

#include <initializer_list>

namespace tevra::mcp {

namespace {

// The identifying members must be strings; their values, like every other member, travel to the
// brokerage unchanged inside the whole argument value.
std::optional<std::string> missing_member(const Json& args,
                                          std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto value = require_str(args, key); !value) return std::move(value).error();
  }
  return std::nullopt;
}

using OrderOperation = Result<Json, ClientError> (BrokerClient::*)(const Json&, bool);

ToolOutcome order_tool(BrokerClient& client, const Json& args,
                       std::initializer_list<const char*> required, OrderOperation operation) {
  if (auto missing = missing_member(args, required)) return unexpected(std::move(*missing));
  return deliver((client.*operation)(args, dry_run_arg(args)), write_unchanged);
}

}  // namespace

// The catalogue also lists quantity as required; see there why it is not checked here.
ToolOutcome place_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "symbol", "side"}, &BrokerClient::place_cash_order);
}

ToolOutcome revise_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "order_no"}, &BrokerClient::revise_cash_order);
}

ToolOutcome cancel_order(BrokerClient& client, const Json& args) {
  return order_tool(client, args, {"account", "order_no"}, &BrokerClient::cancel_cash_order);
}

}  // namespace tevra::mcp
