/*
 * Tool handlers for symbol search and price data. Each one checks its arguments at once and, on a
 * bad one, returns the error text through unexpected. Otherwise it returns a network_job, which
 * pairs a call on the BrokerClient with a writer that turns the call's result into JSON. The
 * one-symbol tools share one_symbol, which also rejects a symbol that cannot be normalized for the
 * market before any network work. List results are wrapped in a one-member object by wrapped_list.
 */
#include "mcp/tools/handlers.h"

namespace tevra::mcp {

namespace {

void write_record(JsonWriter& out, const auto& record) { write_json(out, record); }

// {"<name>": [records]}
auto wrapped_list(std::string_view name) {
  // The name is held as a string_view, so it must outlive the job; every caller here passes a
  // string literal.
  return [name](JsonWriter& out, const auto& records) {
    out.begin_object();
    write_json(out.key(name), records);
    out.end_object();
  };
}

// The symbol and market of a one-symbol tool, refused now when the symbol cannot be a code.
template <typename Operation>
ToolStart one_symbol(BrokerClient& client, const Json& args, Operation operation) {
  // The symbol is checked before the market is read, so a missing symbol is the error that gets
  // reported.
  auto symbol = require_str(args, "symbol");
  if (!symbol) return unexpected(std::move(symbol).error());
  const Market market = market_arg(args);
  // The normalized code serves only as a check; the operation later gets the symbol as it was
  // given.
  if (auto code = normalize_symbol(*symbol, market); !code) {
    return unexpected(code.error().display());
  }
  return network_job(
      client,
      [operation, symbol = std::move(*symbol), market](BrokerClient& broker) {
        return operation(broker, symbol, market);
      },
      [](JsonWriter& out, const auto& record) { write_record(out, record); });
}

}  // namespace

ToolStart search_symbols(BrokerClient& client, const Json& args) {
  auto query = require_str(args, "query");
  if (!query) return unexpected(std::move(query).error());
  return network_job(
      client,
      [query = std::move(*query)](BrokerClient& broker) { return broker.ticker_search(query); },
      wrapped_list("symbols"));
}

ToolStart get_quote(BrokerClient& client, const Json& args) {
  return one_symbol(client, args,
                    [](BrokerClient& broker, const std::string& symbol, Market market) {
                      return broker.current_price(symbol, market);
                    });
}

ToolStart get_multi_quote(BrokerClient& client, const Json& args) {
  // A bad symbols argument stops the tool here, before any job is created.
  auto symbols = symbols_arg(args);
  if (!symbols) return unexpected(std::move(symbols).error());
  return network_job(
      client,
      [symbols = std::move(*symbols), market = market_arg(args)](BrokerClient& broker) {
        return broker.multi_price(symbols, market);
      },
      wrapped_list("quotes"));
}

ToolStart get_orderbook(BrokerClient& client, const Json& args) {
  return one_symbol(client, args,
                    [](BrokerClient& broker, const std::string& symbol, Market market) {
                      return broker.order_book(symbol, market);
                    });
}

}  // namespace tevra::mcp
