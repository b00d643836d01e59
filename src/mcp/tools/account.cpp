#include "mcp/tools/handlers.h"

namespace tevra::mcp {

namespace {

const auto unchanged = [](Json out) { return out; };

}  // namespace

ToolOutcome get_balance(BrokerClient& client, const Json& args) {
  auto account = require_str(args, "account");
  if (!account) return unexpected(std::move(account).error());
  return deliver(client.stock_balance(*account), unchanged);
}

ToolOutcome get_deposit(BrokerClient& client, const Json& args) {
  auto account = require_str(args, "account");
  if (!account) return unexpected(std::move(account).error());
  return deliver(client.deposit_inquiry(*account), unchanged);
}

}  // namespace tevra::mcp
