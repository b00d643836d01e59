/*
 * Maps the Market and ChartPeriod enums to and from their texts through two small tables searched
 * in order, and builds brokerage symbols by adding the market's prefix.
 */
#include "core/market.h"

#include "base/text.h"

namespace tevra {

namespace {

struct MarketRow {
  Market market;
  std::string_view code;
  std::string_view prefix;
};

// J and U have an empty prefix, so their symbols pass through only trimmed.
constexpr MarketRow k_markets[] = {
    {Market::J, "J", ""},
    {Market::NJ, "NJ", "N-"},
    {Market::UJ, "UJ", "U-"},
    {Market::U, "U", ""},
};

struct PeriodWord {
  std::string_view word;
  ChartPeriod period;
};

// The first word of each period is also its path word.
constexpr PeriodWord k_period_words[] = {
    {"tick", ChartPeriod::Tick},   {"min", ChartPeriod::Min},     {"minute", ChartPeriod::Min},
    {"day", ChartPeriod::Day},     {"daily", ChartPeriod::Day},   {"week", ChartPeriod::Week},
    {"weekly", ChartPeriod::Week}, {"month", ChartPeriod::Month}, {"monthly", ChartPeriod::Month},
};

// A value outside the table reads as the first row, J.
const MarketRow& row_of(Market market) {
  for (const auto& row : k_markets) {
    if (row.market == market) return row;
  }
  return k_markets[0];
}

}  // namespace

std::string_view market_code(Market market) { return row_of(market).code; }

std::string_view period_word(ChartPeriod period) {
  for (const auto& row : k_period_words) {
    // The first row found carries the period's first word, so Min yields "min", not "minute"; a
    // period missing from the table reads "day".
    if (row.period == period) return row.word;
  }
  return "day";
}

Result<Market, ClientError> parse_market(std::string_view text) {
  for (const auto& row : k_markets) {
    if (row.code == text) return row.market;
  }
  return unexpected(ClientError::invalid_input("알 수 없는 시장구분코드: " + std::string(text)));
}

std::optional<ChartPeriod> parse_chart_period(std::string_view text) {
  // Only ASCII is lowered and nothing is trimmed: "Minute" matches, " day" does not.
  const std::string lower = ascii_lower(text);
  for (const auto& row : k_period_words) {
    if (row.word == lower) return row.period;
  }
  return std::nullopt;
}

Result<std::string, ClientError> normalize_symbol(std::string_view symbol, Market market) {
  const std::string_view trimmed = trim_unicode(symbol);
  if (trimmed.empty()) return unexpected(ClientError::invalid_input("종목코드가 비어있음"));
  // An existing prefix wins over the market: "U-123" with NJ stays "U-123", while "005930" with NJ
  // becomes "N-005930".
  if (trimmed.starts_with("N-") || trimmed.starts_with("U-")) return std::string(trimmed);
  return std::string(row_of(market).prefix) + std::string(trimmed);
}

}  // namespace tevra
