// Opt-in caps on real and simulated orders: the largest quantity, and the largest price ×
// quantity in won, of one cash order or revision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_io.h"
#include "base/result.h"
#include "core/client_error.h"

namespace tevra {

inline constexpr std::string_view max_order_qty_variable = "TEVRA_MAX_ORDER_QTY";
inline constexpr std::string_view max_order_amount_variable = "TEVRA_MAX_ORDER_AMOUNT";

// One cap as configured. A value that is set but is no positive integer is kept as unusable,
// never as "no limit": it refuses every order.
struct OrderCap {
  bool set = false;
  std::optional<uint64_t> limit;  // when set: the limit, or nothing for an unusable value
};

struct OrderCaps {
  OrderCap max_quantity;  // TEVRA_MAX_ORDER_QTY
  OrderCap max_amount;    // TEVRA_MAX_ORDER_AMOUNT
};

// Unset: no cap. Decimal digits only (no sign, no blanks), at least 1 and within 64 bits: the
// limit. Anything else, the empty value included: unusable.
OrderCap read_order_cap(const std::optional<std::string>& value);

// Passes `order` (the tool's argument object) when no cap is set or it stays within every set
// cap: its `quantity` (a non-negative integer) at most the quantity cap, its `price` (a
// non-negative number; absent or 0 is a market order, whose amount is unknown) times the
// quantity at most the amount cap. Otherwise TradingDisabled with a text that names the variable
// and its limit.
Result<void, ClientError> check_order_caps(const OrderCaps& caps, const Json& order);

}  // namespace tevra
