#include "mcp/tools/handlers.h"

namespace tevra::mcp {

ToolOutcome get_chart(BrokerClient& client, const Json& args) {
  auto symbol = require_str(args, "symbol");
  if (!symbol) return unexpected(std::move(symbol).error());
  auto period_text = require_str(args, "period");
  if (!period_text) return unexpected(std::move(period_text).error());
  auto period = period_arg(*period_text);
  if (!period) return unexpected(std::move(period).error());

  ChartRequest request{*symbol, Market::J, *period, count_arg(args), std::nullopt, std::nullopt};
  request.market = market_arg(args);
  request.start = optional_str(args, "start");
  request.end = optional_str(args, "end");
  return deliver(client.chart_bars(request), [&](JsonWriter& out, const auto& rows) {
    out.begin_object();
    write_json(out.key("candles"), rows);
    out.key("period").value(*period_text);
    out.key("symbol").value(*symbol);
    out.end_object();
  });
}

}  // namespace tevra::mcp
