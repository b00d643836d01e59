#include "mcp/http/answer_budget.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace tevra::mcp {
namespace {

using Clock = AnswerBudget::Clock;

TEST(AnswerBudget, TakesFromThoseStalledLongestOnlyWhenThatFreesEnough) {
  // Holders a, b, c and d of a budget of 100, each with the time of its latest progress (in
  // seconds) and the holders whose bytes a step reclaims, named in the order they were ended.
  enum Op { Hold, Progress, Release };
  struct Step {
    int line;
    Op op;
    char holder;
    size_t bytes;  // Hold
    int at;        // Hold, Progress
    bool held;     // Hold
    std::string ended;
    size_t left;
  };
  const Step steps[] = {
      {__LINE__, Hold, 'a', 40, 0, true, "", 60},
      {__LINE__, Hold, 'b', 30, 1, true, "", 30},
      {__LINE__, Hold, 'c', 30, 2, true, "", 0},
      // a's client took some of its answer since: b has stalled the longest.
      {__LINE__, Progress, 'a', 0, 3, false, "", 0},
      {__LINE__, Hold, 'd', 25, 4, true, "b", 5},
      // As few as free enough, oldest stall first: c, then a.
      {__LINE__, Hold, 'b', 60, 5, true, "ca", 15},
      // More than the whole budget: nobody loses anything.
      {__LINE__, Hold, 'a', 101, 6, false, "", 15},
      // Given back, and what was reclaimed is not given back twice.
      {__LINE__, Release, 'c', 0, 0, false, "", 15},
      {__LINE__, Release, 'd', 0, 0, false, "", 40},
      {__LINE__, Hold, 'c', 100, 7, true, "b", 0},
      {__LINE__, Release, 'c', 0, 0, false, "", 100},
  };
  AnswerBudget budget(100);
  std::array<std::optional<AnswerBudget::Id>, 4> ids;
  std::string ended;
  const auto at = [](int seconds) { return Clock::time_point(std::chrono::seconds(seconds)); };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.line);
    auto& id = ids[static_cast<size_t>(step.holder - 'a')];
    ended.clear();
    switch (step.op) {
      case Hold:
        id = budget.hold(step.bytes, at(step.at), [&ended, name = step.holder] { ended += name; });
        EXPECT_EQ(id.has_value(), step.held);
        break;
      case Progress:
        budget.progressed(*id, at(step.at));
        break;
      case Release:
        budget.release(*id);
        break;
    }
    EXPECT_EQ(ended, step.ended);
    EXPECT_EQ(budget.left(), step.left);
  }
}

TEST(AnswerCharge, HoldsOneAnswerAtATimeAndGivesItBack) {
  AnswerBudget budget(100);
  {
    AnswerCharge charge(budget);
    EXPECT_FALSE(charge.holding());
    ASSERT_TRUE(charge.hold(60, Clock::time_point(), [] {}));
    EXPECT_EQ(budget.left(), 40u);
    // A new hold gives back the old one first.
    ASSERT_TRUE(charge.hold(100, Clock::time_point(), [] {}));
    EXPECT_EQ(budget.left(), 0u);
    EXPECT_EQ(budget.holders(), 1u);
  }
  EXPECT_EQ(budget.left(), 100u);
  EXPECT_EQ(budget.holders(), 0u);
}

}  // namespace
}  // namespace tevra::mcp
