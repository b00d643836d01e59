#include "core/throttle.h"

#include <gtest/gtest.h>

namespace tevra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock the test moves by hand.
struct ManualClock {
  Instant now{};
  Clock clock() {
    return [this] { return now; };
  }
};

TEST(Throttle, BucketTableAndDefaultRow) {
  struct Case {
    int line;
    std::string_view key;
    double capacity, per_second;
  };
  const Case cases[] = {
      {__LINE__, "chart", 4, 4},
      {__LINE__, "price", 5, 1.0 / 12},
      {__LINE__, "order", 10, 1.0 / 6},
      {__LINE__, "multiprice", 2, 2},
      {__LINE__, "oauth_token", 1, 1.0 / 60},
      {__LINE__, "order_revise", 3, 1.0 / 20},
      {__LINE__, "order_cancel", 3, 1.0 / 20},
      {__LINE__, "orderbook", 2, 1.0 / 30},
      {__LINE__, "inquiry", 2, 1.0 / 30},
      {__LINE__, "Chart", 2, 1.0 / 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(bucket_params(c.key).capacity, c.capacity);
    EXPECT_EQ(bucket_params(c.key).per_second, c.per_second);
  }
}

TEST(Throttle, FullBurstThenRefusal) {
  ManualClock time;
  Throttle throttle(time.clock());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(throttle.try_acquire("chart")) << i;
  EXPECT_FALSE(throttle.try_acquire("chart"));
  time.now += milliseconds(250);
  EXPECT_TRUE(throttle.try_acquire("chart"));
  EXPECT_FALSE(throttle.try_acquire("chart"));
}

TEST(Throttle, PriceRefillsOneTokenEveryTwelveSeconds) {
  ManualClock time;
  Throttle throttle(time.clock());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(throttle.try_acquire("price"));
    time.now += milliseconds(100);
  }
  time.now += seconds(11) - milliseconds(100);
  EXPECT_FALSE(throttle.try_acquire("price"));  // 11 s after the fifth
  time.now += seconds(1);
  EXPECT_TRUE(throttle.try_acquire("price"));  // 12 s after the fifth: refusals cost nothing
}

TEST(Throttle, BalanceAndDepositShareOneBucketAndNothingOverfills) {
  ManualClock time;
  Throttle throttle(time.clock());
  EXPECT_TRUE(throttle.try_acquire("inquiry"));
  EXPECT_TRUE(throttle.try_acquire("inquiry"));
  EXPECT_FALSE(throttle.try_acquire("inquiry"));
  EXPECT_TRUE(throttle.try_acquire("orderbook"));  // other keys have their own bucket

  time.now += std::chrono::hours(5);
  EXPECT_TRUE(throttle.try_acquire("inquiry"));
  EXPECT_TRUE(throttle.try_acquire("inquiry"));
  EXPECT_FALSE(throttle.try_acquire("inquiry"));
  time.now += seconds(29);
  EXPECT_FALSE(throttle.try_acquire("inquiry"));
  time.now += seconds(1);
  EXPECT_TRUE(throttle.try_acquire("inquiry"));
}

}  // namespace
}  // namespace tevra
