// The ten tool handlers. Each reads its arguments and decides what it can without the network
// (argument errors, dry runs, the trading guard and the caps); what is left is a job that awaits
// one client operation and shapes its value. A client failure becomes the error's display text.
#pragma once

#include <functional>
#include <variant>

#include "core/broker_client.h"
#include "core/caller.h"
#include "mcp/tools/args.h"

namespace tevra::mcp {

// The part of a tool call that may wait on the brokerage, for `caller`.
using ToolJob = std::function<ToolOutcome(const Caller& caller)>;
// A tool call once its arguments are read: its outcome, decided without the network, or the job.
using ToolStart = std::variant<ToolOutcome, ToolJob>;
using ToolHandler = ToolStart (*)(BrokerClient& client, const Json& args);

// quote.cpp
ToolStart search_symbols(BrokerClient& client, const Json& args);
ToolStart get_quote(BrokerClient& client, const Json& args);
ToolStart get_multi_quote(BrokerClient& client, const Json& args);
ToolStart get_orderbook(BrokerClient& client, const Json& args);
// chart.cpp
ToolStart get_chart(BrokerClient& client, const Json& args);
// account.cpp
ToolStart get_balance(BrokerClient& client, const Json& args);
ToolStart get_deposit(BrokerClient& client, const Json& args);
// trading.cpp
ToolStart place_order(BrokerClient& client, const Json& args);
ToolStart revise_order(BrokerClient& client, const Json& args);
ToolStart cancel_order(BrokerClient& client, const Json& args);

// The operation's value written by `write` (into a JsonWriter), or its error's display text.
template <typename T, typename Write>
ToolOutcome deliver(Result<T, ClientError>&& outcome, Write write) {
  if (!outcome) return unexpected(outcome.error().display());
  JsonWriter out;
  write(out, *outcome);
  return JsonText{out.take()};
}

// A job that asks the brokerage through `operation` (called with the client) and shapes its value
// with `write`. The job keeps what it captures: it may run after the arguments are gone.
template <typename Operation, typename Write>
ToolStart network_job(BrokerClient& client, Operation operation, Write write) {
  return ToolJob([&client, operation = std::move(operation), write](const Caller&) {
    return deliver(operation(client), write);
  });
}

// Brokerage payloads that are handed over unchanged.
inline void write_unchanged(JsonWriter& out, const Json& value) { write_json(out, value); }

}  // namespace tevra::mcp
