/*
 * Decides whether one order's argument object may go out under the configured quantity and amount
 * caps. read_order_cap turns each environment text into an OrderCap. check_order_caps first
 * refuses when any cap is set but unusable, before looking at the order at all, and then reads the
 * order's quantity and, only for an amount cap, its price. Every refusal is an order_cap
 * ClientError whose text names the variable and, once the order is examined, its limit.
 */
#include "core/order_caps.h"

#include <charconv>

namespace tevra {

namespace {

ClientError refused(std::string text) { return ClientError::order_cap(std::move(text)); }

std::string named_limit(std::string_view variable, uint64_t limit) {
  return std::string(variable) + "=" + std::to_string(limit);
}

// A member given as null counts as not given.
const Json* member(const Json& order, const char* name) {
  const Json* value = find_member(order, name);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// Only a JSON integer counts. A negative integer, a fraction such as 2.5, a float such as 2.0 or a
// numeric text all give nothing, and the order is refused.
std::optional<uint64_t> usable_quantity(const Json& order) {
  const Json* quantity = member(order, "quantity");
  if (quantity == nullptr) return std::nullopt;
  if (quantity->is_number_unsigned()) return quantity->get<uint64_t>();
  if (quantity->is_number_integer() && quantity->get<int64_t>() >= 0) {
    return static_cast<uint64_t>(quantity->get<int64_t>());
  }
  return std::nullopt;
}

bool is_non_negative_number(const Json& value) {
  if (value.is_number_unsigned()) return true;
  if (value.is_number_integer()) return value.get<int64_t>() >= 0;
  return value.is_number_float() && value.get<double>() >= 0;  // NaN is not
}

// price × quantity > limit, exactly for whole prices.
bool amount_exceeds(const Json& price, uint64_t quantity, uint64_t limit) {
  if (price.is_number_float()) {
    return price.get<double>() * static_cast<double>(quantity) > static_cast<double>(limit);
  }
  const uint64_t whole = price.is_number_unsigned() ? price.get<uint64_t>()
                                                    : static_cast<uint64_t>(price.get<int64_t>());
  // Dividing instead of multiplying cannot overflow and stays exact, because quantity × whole >
  // limit exactly when quantity > floor(limit / whole). For price 70000, quantity 3 and limit
  // 200000, 200000 / 70000 = 2 and 3 > 2, just as 210000 > 200000. The caller has already refused
  // a zero price.
  return quantity > limit / whole;
}

}  // namespace

OrderCap read_order_cap(const std::optional<std::string>& value) {
  if (!value) return {};
  const std::string& text = *value;
  uint64_t limit = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
  // from_chars alone would take the digits of "12abc" and accept nothing for an empty text. The
  // digits-only test and the end check refuse those, the range error catches values past 64 bits
  // and the zero test catches "0", all as unusable.
  const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == text.npos;
  if (!digits_only || ec != std::errc() || end != text.data() + text.size() || limit == 0) {
    return {true, std::nullopt};
  }
  return {true, limit};
}

Result<void, ClientError> check_order_caps(const OrderCaps& caps, const Json& order) {
  for (const auto& [cap, variable] : {std::pair{&caps.max_quantity, max_order_qty_variable},
                                      std::pair{&caps.max_amount, max_order_amount_variable}}) {
    // An unusable cap blocks every order, even one the other cap would pass.
    if (cap->set && !cap->limit) {
      return unexpected(refused(std::string(variable) +
                                " 값이 양의 정수가 아니어서 모든 주문을 거부합니다(값을 고친 뒤 "
                                "다시 시작하세요)"));
    }
  }
  const auto& quantity_cap = caps.max_quantity.limit;
  const auto& amount_cap = caps.max_amount.limit;
  if (!quantity_cap && !amount_cap) return {};

  const auto quantity = usable_quantity(order);
  // Either cap needs the quantity. The message names the quantity cap when both are set.
  if (!quantity) {
    const std::string limit = quantity_cap ? named_limit(max_order_qty_variable, *quantity_cap)
                                           : named_limit(max_order_amount_variable, *amount_cap);
    return unexpected(refused("수량(quantity)이 없거나 0 이상의 정수가 아니어서 " + limit +
                              " 한도를 확인할 수 없습니다"));
  }
  if (quantity_cap && *quantity > *quantity_cap) {
    return unexpected(refused("주문 수량 " + std::to_string(*quantity) + ": " +
                              named_limit(max_order_qty_variable, *quantity_cap) +
                              " 한도를 넘습니다"));
  }
  if (!amount_cap) return {};
  const std::string limit = named_limit(max_order_amount_variable, *amount_cap);
  const Json* price = member(order, "price");
  if (price != nullptr && !is_non_negative_number(*price)) {
    return unexpected(
        refused("가격(price)이 0 이상의 숫자가 아니어서 " + limit + " 한도를 확인할 수 없습니다"));
  }
  // A market order has no price to multiply, so under an amount cap it is refused rather than let
  // through.
  if (price == nullptr || *price == 0) {
    return unexpected(refused("가격이 없거나 0인 시장가 주문은 금액을 알 수 없어 " + limit +
                              " 한도에서는 보낼 수 없습니다"));
  }
  if (amount_exceeds(*price, *quantity, *amount_cap)) {
    return unexpected(refused("주문 금액(가격 " + to_compact(*price) + " × 수량 " +
                              std::to_string(*quantity) + "): " + limit + " 한도를 넘습니다"));
  }
  return {};
}

}  // namespace tevra
