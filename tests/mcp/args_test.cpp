/*
 * Checks the tool argument readers on parsed JSON. Required strings take any string, even an empty
 * one, and nothing else. Market, count and dry_run fall back to J, 100 and false when absent or
 * malformed, though a dry_run that is present but not a boolean is refused with its JSON type
 * named. Symbol lists keep only their string items, and chart periods match regardless of case but
 * without trimming.
 */
#include "mcp/tools/args.h"

#include <gtest/gtest.h>

namespace tevra::mcp {
namespace {

Json args(std::string_view text) { return Json::parse(text); }

TEST(Args, RequiredAndOptionalStrings) {
  // A present non-string, a non-object and null all read as missing, with the same message naming
  // the key.
  EXPECT_EQ(*require_str(args(R"({"symbol":""})"), "symbol"), "");
  EXPECT_EQ(require_str(args(R"({"symbol":5930})"), "symbol").error(),
            "필수 문자열 인자 누락: symbol");
  EXPECT_EQ(require_str(args(R"(["symbol"])"), "symbol").error(), "필수 문자열 인자 누락: symbol");
  EXPECT_EQ(require_str(args("null"), "account").error(), "필수 문자열 인자 누락: account");
  EXPECT_EQ(optional_str(args(R"({"start":"20260101"})"), "start"), "20260101");
  EXPECT_FALSE(optional_str(args(R"({"start":20260101})"), "start"));
}

TEST(Args, MarketCountAndDryRunFallBackToDefaults) {
  struct Case {
    int line;
    std::string_view args;
    Market market;
    uint32_t count;
    std::string_view dry_run;  // "true", "false" or the refusal
  };
  // Only a plain non-negative integer is taken as a count: 4294967301 is 2^32 + 5 and reads as its
  // low 32 bits, 5, while -1, -0, 50.0, 1e2 and 2^64 fall back to 100. Market is matched by case,
  // so "nj" falls back to J.
  const Case cases[] = {
      {__LINE__, "{}", Market::J, 100, "false"},
      {__LINE__, R"({"market":"NJ","count":50,"dry_run":true})", Market::NJ, 50, "true"},
      {__LINE__, R"({"market":"nj","count":"50","dry_run":"true"})", Market::J, 100,
       "dry_run 인자는 true 또는 false여야 함(받은 값의 형식: string)"},
      {__LINE__, R"({"market":"U","count":0,"dry_run":false})", Market::U, 0, "false"},
      {__LINE__, R"({"market":1,"count":5000,"dry_run":1})", Market::J, 5000,
       "dry_run 인자는 true 또는 false여야 함(받은 값의 형식: integer)"},
      {__LINE__, R"({"count":4294967301,"dry_run":null})", Market::J, 5,
       "dry_run 인자는 true 또는 false여야 함(받은 값의 형식: null)"},
      {__LINE__, R"({"count":-1})", Market::J, 100, "false"},
      {__LINE__, R"({"count":-0})", Market::J, 100, "false"},
      {__LINE__, R"({"count":-0.0})", Market::J, 100, "false"},
      {__LINE__, R"({"count":-9223372036854775808})", Market::J, 100, "false"},
      {__LINE__, R"({"count":50.0})", Market::J, 100, "false"},
      {__LINE__, R"({"count":1e2})", Market::J, 100, "false"},
      {__LINE__, R"({"count":18446744073709551616})", Market::J, 100, "false"},
      {__LINE__, R"([1,2])", Market::J, 100, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Json value = args(c.args);
    EXPECT_EQ(market_arg(value), c.market);
    EXPECT_EQ(count_arg(value), c.count);
    const auto dry_run = dry_run_arg(value);
    // Folds the expected flag or the refusal into one string so a single column covers both.
    EXPECT_EQ(dry_run ? (*dry_run ? "true" : "false") : dry_run.error(), c.dry_run);
  }
}

TEST(Args, SymbolsListAndPeriod) {
  // The 7 is dropped silently rather than refusing the whole list.
  EXPECT_EQ(*symbols_arg(args(R"({"symbols":["005930",7,"000660"]})")),
            (std::vector<std::string>{"005930", "000660"}));
  EXPECT_TRUE(symbols_arg(args(R"({"symbols":[]})"))->empty());
  EXPECT_EQ(symbols_arg(args(R"({"symbols":"005930"})")).error(), "필수 배열 인자 누락: symbols");
  EXPECT_EQ(*period_arg("DAY"), ChartPeriod::Day);
  EXPECT_EQ(period_arg("minutes").error(), "알 수 없는 차트 주기: minutes");
  EXPECT_EQ(period_arg(" day").error(), "알 수 없는 차트 주기:  day");
  EXPECT_EQ(period_arg("").error(), "알 수 없는 차트 주기: ");
}

}  // namespace
}  // namespace tevra::mcp
