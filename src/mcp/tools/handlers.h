// The ten tool handlers. Each reads its arguments, awaits one client operation and shapes its
// value; a client failure becomes the error's display text.
#pragma once

#include "core/broker_client.h"
#include "mcp/tools/args.h"

namespace tevra::mcp {

using ToolHandler = ToolOutcome (*)(BrokerClient& client, const Json& args);

// quote.cpp
ToolOutcome search_symbols(BrokerClient& client, const Json& args);
ToolOutcome get_quote(BrokerClient& client, const Json& args);
ToolOutcome get_multi_quote(BrokerClient& client, const Json& args);
ToolOutcome get_orderbook(BrokerClient& client, const Json& args);
// chart.cpp
ToolOutcome get_chart(BrokerClient& client, const Json& args);
// account.cpp
ToolOutcome get_balance(BrokerClient& client, const Json& args);
ToolOutcome get_deposit(BrokerClient& client, const Json& args);
// trading.cpp
ToolOutcome place_order(BrokerClient& client, const Json& args);
ToolOutcome revise_order(BrokerClient& client, const Json& args);
ToolOutcome cancel_order(BrokerClient& client, const Json& args);

// The operation's value shaped by `shape`, or its error's display text.
template <typename T, typename Shape>
ToolOutcome deliver(Result<T, ClientError>&& outcome, Shape shape) {
  if (!outcome) return unexpected(outcome.error().display());
  return shape(std::move(*outcome));
}

}  // namespace tevra::mcp
