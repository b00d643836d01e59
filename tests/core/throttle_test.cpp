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

// What each transaction may do: a burst in one instant, then one call per refill interval.
TEST(Throttle, EachKeyAdmitsItsBurstThenOneCallPerInterval) {
  struct Case {
    int line;
    std::string_view key;
    int burst;
    milliseconds interval;
  };
  const Case cases[] = {
      {__LINE__, "chart", 4, milliseconds(250)},
      {__LINE__, "price", 5, seconds(12)},
      {__LINE__, "order", 10, seconds(6)},
      {__LINE__, "multiprice", 2, milliseconds(500)},
      {__LINE__, "oauth_token", 1, seconds(60)},
      {__LINE__, "order_revise", 3, seconds(20)},
      {__LINE__, "order_cancel", 3, seconds(20)},
      {__LINE__, "orderbook", 2, seconds(30)},
      {__LINE__, "inquiry", 2, seconds(30)},
      {__LINE__, "Chart", 2, seconds(30)},  // keys compare exactly; unknown ones get the default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ManualClock time;
    Throttle throttle(time.clock());
    for (int i = 0; i < c.burst; ++i) EXPECT_TRUE(throttle.try_acquire(c.key)) << i;
    EXPECT_FALSE(throttle.try_acquire(c.key));
    time.now += c.interval - milliseconds(1);
    EXPECT_FALSE(throttle.try_acquire(c.key));
    time.now += milliseconds(2);  // the refill sums two steps: allow for its rounding
    EXPECT_TRUE(throttle.try_acquire(c.key));
    EXPECT_FALSE(throttle.try_acquire(c.key));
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

// A chart's next pages wait for their turn: for a token, and until the burst's worth of requests
// that left last are more than a second old.
TEST(Throttle, PacedRequestsWaitTheirTurn) {
  using std::chrono::nanoseconds;
  ManualClock time;
  Throttle throttle(time.clock());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(throttle.pace("chart"), nanoseconds(0));
    throttle.sent("chart");
    time.now += milliseconds(10);
  }
  // Four left within 40 ms: the fifth waits until the first is 1.1 s old.
  EXPECT_EQ(throttle.pace("chart"), milliseconds(1060));
  time.now += milliseconds(1060);
  EXPECT_EQ(throttle.pace("chart"), nanoseconds(0));
  // A burst taken at once empties the bucket: the next token is due after one refill interval.
  Throttle burst(time.clock());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(burst.try_acquire("chart"));
  EXPECT_EQ(burst.pace("chart"), milliseconds(250));
  EXPECT_FALSE(burst.try_acquire("chart"));
}

}  // namespace
}  // namespace tevra
