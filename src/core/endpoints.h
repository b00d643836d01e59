// The brokerage's transactions: TR key (throttle bucket) and path of each. The sandbox brokerage
// serves the same table.
#pragma once

#include <string>
#include <string_view>

#include "core/market.h"

namespace tevra {

struct Endpoint {
  std::string_view tr_key;
  std::string_view path;
};

// The OAuth2 token endpoint; not a transaction, so neither throttled nor wrapped in "In".
inline constexpr std::string_view token_path = "/oauth2/token";

namespace endpoints {
inline constexpr Endpoint ticker_search{"jcodes", "/api/v1/quote/kr-stock/inquiry/stock-ticker"};
inline constexpr Endpoint current_price{"price", "/api/v1/quote/kr-stock/inquiry/price"};
inline constexpr Endpoint multi_price{"multiprice", "/api/v1/quote/kr-stock/inquiry/multiprice"};
inline constexpr Endpoint order_book{"orderbook", "/api/v1/quote/kr-stock/inquiry/orderbook"};
inline constexpr std::string_view chart_tr_key = "chart";
inline constexpr std::string_view chart_path_prefix = "/api/v1/quote/kr-chart/";
inline constexpr Endpoint stock_balance{"inquiry", "/api/v1/trading/kr-stock/inquiry/balance"};
inline constexpr Endpoint deposit_inquiry{"inquiry", "/api/v1/trading/kr-stock/inquiry/deposit"};
inline constexpr Endpoint cash_order{"order", "/api/v1/trading/kr-stock/order/cash"};
inline constexpr Endpoint revise_order{"order_revise", "/api/v1/trading/kr-stock/order/revise"};
inline constexpr Endpoint cancel_order{"order_cancel", "/api/v1/trading/kr-stock/order/cancel"};
}  // namespace endpoints

// "/api/v1/quote/kr-chart/" followed by the period's path word.
std::string chart_path(ChartPeriod period);

}  // namespace tevra
