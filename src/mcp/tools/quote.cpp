#include "mcp/tools/handlers.h"

namespace tevra::mcp {

namespace {

template <typename Operation>
ToolOutcome one_symbol(const Json& args, Operation operation) {
  auto symbol = require_str(args, "symbol");
  if (!symbol) return unexpected(std::move(symbol).error());
  return deliver(operation(*symbol, market_arg(args)),
                 [](JsonWriter& out, const auto& record) { write_json(out, record); });
}

// {"<name>": [records]}
auto wrapped_list(std::string_view name) {
  return [name](JsonWriter& out, const auto& records) {
    out.begin_object();
    write_json(out.key(name), records);
    out.end_object();
  };
}

}  // namespace

ToolOutcome search_symbols(BrokerClient& client, const Json& args) {
  auto query = require_str(args, "query");
  if (!query) return unexpected(std::move(query).error());
  return deliver(client.ticker_search(*query), wrapped_list("symbols"));
}

ToolOutcome get_quote(BrokerClient& client, const Json& args) {
  return one_symbol(args, [&](const std::string& symbol, Market market) {
    return client.current_price(symbol, market);
  });
}

ToolOutcome get_multi_quote(BrokerClient& client, const Json& args) {
  auto symbols = symbols_arg(args);
  if (!symbols) return unexpected(std::move(symbols).error());
  return deliver(client.multi_price(*symbols, market_arg(args)), wrapped_list("quotes"));
}

ToolOutcome get_orderbook(BrokerClient& client, const Json& args) {
  return one_symbol(args, [&](const std::string& symbol, Market market) {
    return client.order_book(symbol, market);
  });
}

}  // namespace tevra::mcp
