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

// The operation's value written by `write` (into a JsonWriter), or its error's display text.
template <typename T, typename Write>
ToolOutcome deliver(Result<T, ClientError>&& outcome, Write write) {
  if (!outcome) return unexpected(outcome.error().display());
  JsonWriter out;
  write(out, *outcome);
  return JsonText{out.take()};
}

// Brokerage payloads that are handed over unchanged.
inline void write_unchanged(JsonWriter& out, const Json& value) { write_json(out, value); }

}  // namespace tevra::mcp
