#include "mcp/http/memory_budget.h"

#include <gtest/gtest.h>

#include <optional>

namespace tevra::mcp {
namespace {

TEST(BudgetGrant, GivesItsBytesBackUnlessAdopted) {
  MemoryBudget shared(100);
  ASSERT_TRUE(shared.try_take(100));
  { BudgetGrant dropped(shared, 30); }
  EXPECT_EQ(shared.left(), 30u);
  {
    BudgetGrant adopted(shared, 30);
    EXPECT_EQ(adopted.adopt(), 30u);
    EXPECT_EQ(adopted.bytes(), 0u);
  }
  EXPECT_EQ(shared.left(), 30u);
  {
    // Moved, the bytes go back once: from where they ended up.
    BudgetGrant first(shared, 20);
    BudgetGrant second(std::move(first));
    EXPECT_EQ(first.bytes(), 0u);
    BudgetGrant third(shared, 10);
    third = std::move(second);  // gives back the 10 it held
    EXPECT_EQ(shared.left(), 40u);
    EXPECT_EQ(third.bytes(), 20u);
  }
  EXPECT_EQ(shared.left(), 60u);
  shared.give_back(40);
  EXPECT_EQ(shared.left(), 100u);
}

}  // namespace
}  // namespace tevra::mcp
