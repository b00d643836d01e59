/*
 * Checks how an order cap is read from its setting text and how check_order_caps applies a
 * quantity cap and an amount cap to an order given as JSON. read_order_cap yields three states:
 * unset, set with a usable limit, and set but unusable, which refuses every order. The quantity
 * cap is checked before the amount cap, and each refusal names the setting and the value that
 * broke it.
 */
#include "core/order_caps.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

TEST(OrderCaps, ValuesThatAreNoPositiveIntegerAreKeptAsUnusable) {
  struct Case {
    int line;
    std::optional<std::string> value;
    bool set;
    std::optional<uint64_t> limit;
  };
  // Only plain decimal digits count. Leading zeros are allowed (007 is 7), and the full uint64
  // maximum is accepted while one more overflows. Zero, an empty value, signs, spaces, exponents,
  // decimals and non-ASCII numerals all leave the cap set but unusable.
  const Case cases[] = {
      {__LINE__, std::nullopt, false, std::nullopt},
      {__LINE__, "1", true, 1},
      {__LINE__, "100", true, 100},
      {__LINE__, "007", true, 7},
      {__LINE__, "18446744073709551615", true, 18446744073709551615u},
      {__LINE__, "18446744073709551616", true, std::nullopt},
      {__LINE__, "0", true, std::nullopt},
      {__LINE__, "", true, std::nullopt},
      {__LINE__, "+5", true, std::nullopt},
      {__LINE__, "-5", true, std::nullopt},
      {__LINE__, " 5", true, std::nullopt},
      {__LINE__, "5 ", true, std::nullopt},
      {__LINE__, "1e3", true, std::nullopt},
      {__LINE__, "5.0", true, std::nullopt},
      {__LINE__, "백", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const OrderCap cap = read_order_cap(c.value);
    EXPECT_EQ(cap.set, c.set);
    EXPECT_EQ(cap.limit, c.limit);
  }
}

TEST(OrderCaps, OrdersWithinTheCapsPassAndOthersAreRefusedNamingTheLimit) {
  const OrderCap unset{};
  // Set but unusable, as read_order_cap gives for text such as 0; it refuses every order.
  const OrderCap unusable{true, std::nullopt};
  const auto limit = [](uint64_t value) { return OrderCap{true, value}; };
  struct Case {
    int line;
    OrderCap quantity, amount;
    std::string order;
    std::string_view refusal;  // empty: passes
  };
  // With no cap set anything passes, even nonsense fields. The quantity cap allows equality and
  // zero but needs a JSON integer of at least 0; a string, 5.0, -1, null or a non-object makes it
  // uncheckable, and the order is refused.
  const Case cases[] = {
      {__LINE__, unset, unset, R"({})", ""},
      {__LINE__, unset, unset, R"({"quantity":"many","price":"x"})", ""},
      {__LINE__, limit(10), unset, R"({"quantity":10})", ""},
      {__LINE__, limit(10), unset, R"({"quantity":0})", ""},
      {__LINE__, limit(10), unset, R"({"quantity":11})",
       "주문 수량 11: TEVRA_MAX_ORDER_QTY=10 한도를 넘습니다"},
      {__LINE__, limit(10), unset, R"({"quantity":11,"price":1})",
       "주문 수량 11: TEVRA_MAX_ORDER_QTY=10 한도를 넘습니다"},
      // A quantity cap says nothing about prices: market orders pass.
      {__LINE__, limit(10), unset, R"({"quantity":5})", ""},
      {__LINE__, limit(10), unset, R"({"price":70000})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, limit(10), unset, R"({"quantity":"5"})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, limit(10), unset, R"({"quantity":5.0})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, limit(10), unset, R"({"quantity":-1})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, limit(10), unset, R"({"quantity":null})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, limit(10), unset, R"([1])",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_QTY=10 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, unset, limit(700000), R"({"quantity":10,"price":70000})", ""},
      {__LINE__, unset, limit(700000), R"({"quantity":10,"price":70000.1})",
       "주문 금액(가격 70000.1 × 수량 10): TEVRA_MAX_ORDER_AMOUNT=700000 한도를 넘습니다"},
      {__LINE__, unset, limit(699999), R"({"quantity":10,"price":70000})",
       "주문 금액(가격 70000 × 수량 10): TEVRA_MAX_ORDER_AMOUNT=699999 한도를 넘습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":18446744073709551615,"price":2})",
       "주문 금액(가격 2 × 수량 18446744073709551615): TEVRA_MAX_ORDER_AMOUNT=1000 한도를 "
       "넘습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":0,"price":70000})", ""},
      {__LINE__, unset, limit(1000), R"({"quantity":1})",
       "가격이 없거나 0인 시장가 주문은 금액을 알 수 없어 TEVRA_MAX_ORDER_AMOUNT=1000 한도에서는 "
       "보낼 수 없습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":1,"price":0})",
       "가격이 없거나 0인 시장가 주문은 금액을 알 수 없어 TEVRA_MAX_ORDER_AMOUNT=1000 한도에서는 "
       "보낼 수 없습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":1,"price":0.0})",
       "가격이 없거나 0인 시장가 주문은 금액을 알 수 없어 TEVRA_MAX_ORDER_AMOUNT=1000 한도에서는 "
       "보낼 수 없습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":1,"price":"500"})",
       "가격(price)이 0 이상의 숫자가 아니어서 TEVRA_MAX_ORDER_AMOUNT=1000 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, unset, limit(1000), R"({"quantity":1,"price":-5})",
       "가격(price)이 0 이상의 숫자가 아니어서 TEVRA_MAX_ORDER_AMOUNT=1000 한도를 확인할 수 "
       "없습니다"},
      {__LINE__, unset, limit(1000), R"({"price":500})",
       "수량(quantity)이 없거나 0 이상의 정수가 아니어서 TEVRA_MAX_ORDER_AMOUNT=1000 한도를 확인할 "
       "수 없습니다"},
      {__LINE__, limit(5), limit(1000), R"({"quantity":6,"price":1})",
       "주문 수량 6: TEVRA_MAX_ORDER_QTY=5 한도를 넘습니다"},
      {__LINE__, unusable, unset, R"({"quantity":1,"price":1})",
       "TEVRA_MAX_ORDER_QTY 값이 양의 정수가 아니어서 모든 주문을 거부합니다(값을 고친 뒤 다시 "
       "시작하세요)"},
      {__LINE__, limit(5), unusable, R"({"quantity":1,"price":1})",
       "TEVRA_MAX_ORDER_AMOUNT 값이 양의 정수가 아니어서 모든 주문을 거부합니다(값을 고친 뒤 다시 "
       "시작하세요)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Price times quantity is compared with the cap inclusively: 70000 × 10 equals 700000 and
    // passes, 70000.1 × 10 does not. 2 × (2^64-1) is refused rather than wrapping, and quantity 0
    // passes whatever the price. A missing or zero price with a nonzero quantity is refused as a
    // market order of unknown amount, and a string or negative price is uncheckable. With both
    // caps the quantity refusal comes first, and an unusable cap refuses even a small order.
    const auto checked = check_order_caps({c.quantity, c.amount}, Json::parse(c.order));
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error().display();
    } else {
      ASSERT_FALSE(checked);
      // The prefix comes with the OrderCap kind, so each row holds only the text that follows it.
      EXPECT_EQ(checked.error().display(), "주문 한도 차단: " + std::string(c.refusal));
    }
  }
}

}  // namespace
}  // namespace tevra
