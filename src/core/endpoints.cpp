#include "core/endpoints.h"

namespace tevra {

namespace {

struct ChartRow {
  ChartPeriod period;
  ReadEndpoint endpoint;
};

// Spelled out, so that every endpoint is a constant; a test holds them to period_word.
constexpr ChartRow k_charts[] = {
    {ChartPeriod::Tick, {endpoints::chart_tr_key, "/api/v1/quote/kr-chart/tick"}},
    {ChartPeriod::Min, {endpoints::chart_tr_key, "/api/v1/quote/kr-chart/min"}},
    {ChartPeriod::Day, {endpoints::chart_tr_key, "/api/v1/quote/kr-chart/day"}},
    {ChartPeriod::Week, {endpoints::chart_tr_key, "/api/v1/quote/kr-chart/week"}},
    {ChartPeriod::Month, {endpoints::chart_tr_key, "/api/v1/quote/kr-chart/month"}},
};

}  // namespace

const ReadEndpoint& chart_endpoint(ChartPeriod period) {
  for (const auto& row : k_charts) {
    if (row.period == period) return row.endpoint;
  }
  return k_charts[2].endpoint;  // as period_word: "day"
}

}  // namespace tevra
