/*
 * The two account read tools: each requires a string account number and sends it through one
 * BrokerClient member, returning the brokerage's JSON unchanged.
 */
#include "mcp/tools/handlers.h"

namespace tevra::mcp {

namespace {

using AccountOperation = Result<Json, ClientError> (BrokerClient::*)(std::string_view);

ToolStart account_tool(BrokerClient& client, const Json& args, AccountOperation operation) {
  auto account = require_str(args, "account");
  if (!account) return unexpected(std::move(account).error());
  return network_job(
      client,
      [operation, account = std::move(*account)](BrokerClient& broker) {
        return (broker.*operation)(account);
      },
      write_unchanged);
}

}  // namespace

ToolStart get_balance(BrokerClient& client, const Json& args) {
  return account_tool(client, args, &BrokerClient::stock_balance);
}

ToolStart get_deposit(BrokerClient& client, const Json& args) {
  return account_tool(client, args, &BrokerClient::deposit_inquiry);
}

}  // namespace tevra::mcp
