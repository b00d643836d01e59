// The ten tools: name, description, argument schema and handler side by side. tools/list and the
// call dispatcher read the same table.
#pragma once

#include <string_view>

#include "core/broker_client.h"
#include "mcp/revision.h"
#include "mcp/tools/handlers.h"

namespace tevra::mcp {

// The ten descriptors in catalogue order, as `revision` has them (from 2025-03-26 with
// annotations, from 2025-06-18 with a title and, for the market-data tools, an outputSchema); the
// order tools' descriptions end in the suffix that matches the trading setting. No I/O, no lock.
Json list_tools(bool enable_trading, Revision revision = oldest_revision);

// Starts the handler of the tool named exactly `name`; any other name is
// "알 수 없는 도구: " + name. `repeated` holds the members of `args` whose names the call's text
// repeated, as JSON Pointers relative to `args` ("" when the arguments themselves were repeated).
// An order tool takes an argument object only when it is unambiguous and its members are all
// ones its schema lists: otherwise the call is an argument error, answered at once, dry runs
// included, and nothing reaches the brokerage. The other tools take any.
ToolStart call_tool(BrokerClient& client, std::string_view name, const Json& args,
                    const DuplicateMembers& repeated);

// True for the tools that place, revise or cancel an order: their job, once run, has sent or
// tried to send one, and its answer is the only word of what became of it.
bool sends_orders(std::string_view name);

// call_tool, then its job, if any, for `caller`.
ToolOutcome run_tool(BrokerClient& client, std::string_view name, const Json& args,
                     const DuplicateMembers& repeated, const Caller& caller = {});

}  // namespace tevra::mcp
