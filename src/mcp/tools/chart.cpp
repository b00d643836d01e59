/*
 * Starts get_chart: every argument check, including the symbol's normalisation for its market,
 * runs before any network work. The job then fetches the bars and writes them with the period and
 * symbol as the caller sent them.
 */
#include "mcp/tools/handlers.h"

namespace tevra::mcp {

ToolStart get_chart(BrokerClient& client, const Json& args) {
  auto symbol = require_str(args, "symbol");
  if (!symbol) return unexpected(std::move(symbol).error());
  auto period_text = require_str(args, "period");
  if (!period_text) return unexpected(std::move(period_text).error());
  auto period = period_arg(*period_text);
  if (!period) return unexpected(std::move(period).error());
  const Market market = market_arg(args);
  // The normalised code is only a check; the request carries the symbol text as received.
  if (auto code = normalize_symbol(*symbol, market); !code) {
    return unexpected(code.error().display());
  }

  // The request's symbol is a view: the job keeps the text it points into.
  struct Chart {
    std::string symbol;
    std::string period_text;
    ChartRequest request;
  };
  auto chart = std::make_shared<Chart>(Chart{std::move(*symbol), std::move(*period_text),
                                             ChartRequest{{},
                                                          market,
                                                          *period,
                                                          count_arg(args),
                                                          optional_str(args, "start"),
                                                          optional_str(args, "end")}});
  // This is set only once the strings sit in their shared heap copy, so the view never points at a
  // moved-from string; both lambdas share that copy.
  chart->request.symbol = chart->symbol;
  return network_job(
      client, [chart](BrokerClient& broker) { return broker.chart_bars(chart->request); },
      [chart](JsonWriter& out, const auto& rows) {
        out.begin_object();
        write_json(out.key("candles"), rows);
        out.key("period").value(chart->period_text);
        out.key("symbol").value(chart->symbol);
        out.end_object();
      });
}

}  // namespace tevra::mcp
