// The brokerage's transactions: TR key (throttle bucket) and path of each. The sandbox brokerage
// serves the same table.
//
// Reads and orders have types of their own. A read goes through the request executor, on the
// pool's kept-alive connections; an order, revise or cancel request must be journaled and sent
// once on a connection of its own, so its endpoint is an OrderEndpoint, which only the order path
// (BrokerClient::send_order) takes. Both are made only from constants, and a read cannot name an
// order's path.
#pragma once

#include <string>
#include <string_view>

#include "core/market.h"

namespace tevra {

namespace endpoints {
// Where the order transactions live; no read's path starts so.
inline constexpr std::string_view order_path_prefix = "/api/v1/trading/kr-stock/order/";
}  // namespace endpoints

namespace detail {
// Not constexpr: reaching one of these while an endpoint is made makes the program ill-formed.
void a_read_cannot_take_an_order_path();
void an_order_endpoint_needs_an_order_path();
}  // namespace detail

// What a transaction does: only reads (sent through the request executor), or places, revises or
// cancels an order (sent only by the order path).
enum class Transaction { Read, Order };

template <Transaction kind>
class Endpoint {
 public:
  consteval Endpoint(std::string_view tr_key, std::string_view path)
      : tr_key_(tr_key), path_(path) {
    const bool order_path = path.starts_with(endpoints::order_path_prefix);
    if constexpr (kind == Transaction::Read) {
      if (order_path) detail::a_read_cannot_take_an_order_path();
    } else {
      if (!order_path) detail::an_order_endpoint_needs_an_order_path();
    }
  }

  constexpr std::string_view tr_key() const { return tr_key_; }
  constexpr std::string_view path() const { return path_; }

 private:
  std::string_view tr_key_;
  std::string_view path_;
};

using ReadEndpoint = Endpoint<Transaction::Read>;
using OrderEndpoint = Endpoint<Transaction::Order>;

// The OAuth2 token endpoint; not a transaction, so neither throttled nor wrapped in "In".
inline constexpr std::string_view token_path = "/oauth2/token";

namespace endpoints {
inline constexpr ReadEndpoint ticker_search{"jcodes",
                                            "/api/v1/quote/kr-stock/inquiry/stock-ticker"};
inline constexpr ReadEndpoint current_price{"price", "/api/v1/quote/kr-stock/inquiry/price"};
inline constexpr ReadEndpoint multi_price{"multiprice",
                                          "/api/v1/quote/kr-stock/inquiry/multiprice"};
inline constexpr ReadEndpoint order_book{"orderbook", "/api/v1/quote/kr-stock/inquiry/orderbook"};
inline constexpr std::string_view chart_tr_key = "chart";
inline constexpr std::string_view chart_path_prefix = "/api/v1/quote/kr-chart/";
inline constexpr ReadEndpoint stock_balance{"inquiry", "/api/v1/trading/kr-stock/inquiry/balance"};
inline constexpr ReadEndpoint deposit_inquiry{"inquiry",
                                              "/api/v1/trading/kr-stock/inquiry/deposit"};
inline constexpr OrderEndpoint cash_order{"order", "/api/v1/trading/kr-stock/order/cash"};
inline constexpr OrderEndpoint revise_order{"order_revise",
                                            "/api/v1/trading/kr-stock/order/revise"};
inline constexpr OrderEndpoint cancel_order{"order_cancel",
                                            "/api/v1/trading/kr-stock/order/cancel"};
}  // namespace endpoints

// The chart transaction of a period: TR key "chart", path "/api/v1/quote/kr-chart/" followed by
// the period's path word.
const ReadEndpoint& chart_endpoint(ChartPeriod period);

}  // namespace tevra
