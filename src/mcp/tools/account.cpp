#include "mcp/tools/handlers.h"

namespace tevra::mcp {

ToolOutcome get_balance(BrokerClient& client, const Json& args) {
  auto account = require_str(args, "account");
  if (!account) return unexpected(std::move(account).error());
  return deliver(client.stock_balance(*account), write_unchanged);
}

ToolOutcome get_deposit(BrokerClient& client, const Json& args) {
  auto account = require_str(args, "account");
  if (!account) return unexpected(std::move(account).error());
  return deliver(client.deposit_inquiry(*account), write_unchanged);
}

}  // namespace tevra::mcp
