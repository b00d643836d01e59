#include "mcp/http/memory_budget.h"

#include <gtest/gtest.h>

#include <optional>

namespace tevra::mcp {
namespace {

TEST(BudgetCharge, HoldsWhatTheBudgetHasLeftAndGivesItBack) {
  MemoryBudget shared(100);
  auto first = std::make_unique<BudgetCharge>(shared);
  BudgetCharge second(shared);
  struct Step {
    int line;
    BudgetCharge* charge;
    size_t bytes;  // 0: drop
    bool held;
    size_t first_held, second_held, left;
  };
  const Step steps[] = {
      {__LINE__, first.get(), 60, true, 60, 0, 40},
      // Never queued: what is not there is refused at once.
      {__LINE__, &second, 50, false, 60, 0, 40},
      // A new hold gives back the old one first.
      {__LINE__, first.get(), 30, true, 30, 0, 70},
      {__LINE__, &second, 50, true, 30, 50, 20},
      {__LINE__, first.get(), 0, true, 0, 50, 50},
      {__LINE__, first.get(), 51, false, 0, 50, 50},
      {__LINE__, first.get(), 50, true, 50, 50, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    if (step.bytes == 0) {
      step.charge->drop();
    } else {
      EXPECT_EQ(step.charge->hold(step.bytes), step.held);
    }
    EXPECT_EQ(first->held(), step.first_held);
    EXPECT_EQ(second.held(), step.second_held);
    EXPECT_EQ(shared.left(), step.left);
  }
  // A charge that ends gives back what it holds.
  first.reset();
  EXPECT_EQ(shared.left(), 50u);
}

TEST(BudgetCharge, NeverOvertakesARequestThatWaits) {
  MemoryBudget shared(100);
  std::optional<BudgetGrant> granted;
  EXPECT_FALSE(
      shared.take_or_queue(150, [&granted](BudgetGrant grant) { granted = std::move(grant); }));
  BudgetCharge charge(shared);
  EXPECT_FALSE(charge.hold(10));
  EXPECT_EQ(shared.left(), 100u);
  shared.give_back(50);
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->bytes(), 150u);
  EXPECT_EQ(shared.left(), 0u);
  shared.give_back(granted->adopt());
  EXPECT_TRUE(charge.hold(10));
  EXPECT_EQ(shared.left(), 140u);
}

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
