// Market divisions, chart periods and the symbol rule that turns a user's symbol into the
// brokerage's code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/client_error.h"

namespace tevra {

enum class Market { J, NJ, UJ, U };
enum class ChartPeriod { Tick, Min, Day, Week, Month };

// "J", "NJ", "UJ", "U".
std::string_view market_code(Market market);
// "tick", "min", "day", "week", "month".
std::string_view period_word(ChartPeriod period);

// Exact, case-sensitive; otherwise InvalidInput "알 수 없는 시장구분코드: " + text.
Result<Market, ClientError> parse_market(std::string_view text);

// The text lower-cased (ASCII only, untrimmed) against tick, min/minute, day/daily, week/weekly,
// month/monthly.
std::optional<ChartPeriod> parse_chart_period(std::string_view text);

// Trims the symbol; keeps an existing "N-"/"U-" prefix, otherwise adds the market's prefix.
// An empty symbol is InvalidInput "종목코드가 비어있음".
Result<std::string, ClientError> normalize_symbol(std::string_view symbol, Market market);

}  // namespace tevra
