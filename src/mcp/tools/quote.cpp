#include "mcp/tools/handlers.h"

namespace tevra::mcp {

namespace {

template <typename Operation>
ToolOutcome one_symbol(const Json& args, Operation operation) {
  auto symbol = require_str(args, "symbol");
  if (!symbol) return unexpected(std::move(symbol).error());
  return deliver(operation(*symbol, market_arg(args)), [](auto record) { return to_json(record); });
}

}  // namespace

ToolOutcome search_symbols(BrokerClient& client, const Json& args) {
  auto query = require_str(args, "query");
  if (!query) return unexpected(std::move(query).error());
  return deliver(client.ticker_search(*query), [](const auto& items) {
    return Json{{"symbols", to_json(items)}};
  });
}

ToolOutcome get_quote(BrokerClient& client, const Json& args) {
  return one_symbol(args, [&](const std::string& symbol, Market market) {
    return client.current_price(symbol, market);
  });
}

ToolOutcome get_multi_quote(BrokerClient& client, const Json& args) {
  auto symbols = symbols_arg(args);
  if (!symbols) return unexpected(std::move(symbols).error());
  return deliver(client.multi_price(*symbols, market_arg(args)), [](const auto& quotes) {
    return Json{{"quotes", to_json(quotes)}};
  });
}

ToolOutcome get_orderbook(BrokerClient& client, const Json& args) {
  return one_symbol(args, [&](const std::string& symbol, Market market) {
    return client.order_book(symbol, market);
  });
}

}  // namespace tevra::mcp
