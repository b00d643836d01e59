/*
 * Checks the readers that turn raw response rows with varying field names into quotes, search
 * items, order books and chart rows, plus the symbol, period and market parsers. Each field is
 * read from a list of aliases, and a blank or unusable value falls through to the next alias.
 * Results are compared as json_text strings, whose keys come out alphabetically in the expected
 * texts. A payload that is neither array nor object gives an empty result.
 */
#include "core/normalize.h"

#include <gtest/gtest.h>

#include "base/events.h"
#include "core/market.h"

namespace tevra {
namespace {

Json row(std::string_view text) { return Json::parse(text); }

TEST(Normalize, NumberAndIntegerReaders) {
  constexpr std::string_view price[] = {"Prpr", "StckPrpr", "Price", "now"};
  constexpr std::string_view volume[] = {"Vol", "AcmlVol", "Volume", "TotVol"};
  struct Case {
    int line;
    std::string_view row;
    double number;
    int64_t integer;
  };
  // Commas are dropped and spaces trimmed, and a blank or non-numeric string falls to the next
  // alias. For integers, a fraction loses to a later alias holding a whole number (12.5 then 7
  // gives 7); with none, it is rounded half away from zero, 12.5 to 13 and -12.5 to -13. 1e300 and
  // 2^64-1 clamp to INT64_MAX, while nan and a non-object give 0.
  const Case cases[] = {
      {__LINE__, R"({"Prpr":"70,000"})", 70000.0, 0},
      {__LINE__, R"({"Prpr":"","Price":500})", 500.0, 0},
      {__LINE__, R"({"Prpr":" 1.5e3 ","now":"x"})", 1500.0, 0},
      {__LINE__, R"({"Prpr":"+12.5"})", 12.5, 0},
      {__LINE__, R"({"Prpr":"abc","Price":"-3"})", -3.0, 0},
      {__LINE__, R"({"Vol":"1,234,567"})", 0, 1234567},
      {__LINE__, R"({"Vol":12.5})", 0, 13},
      {__LINE__, R"({"Vol":-12.5})", 0, -13},
      {__LINE__, R"({"Vol":"12.5","Volume":7})", 0, 7},
      {__LINE__, R"({"Vol":"+42"})", 0, 42},
      {__LINE__, R"({"Vol":"-","AcmlVol":"9"})", 0, 9},
      {__LINE__, R"({"Vol":1e300})", 0, INT64_MAX},
      {__LINE__, R"({"Vol":"nan"})", 0, 0},
      {__LINE__, R"({"Vol":18446744073709551615})", 0, INT64_MAX},
      {__LINE__, R"([1,2])", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Both readers run on every row; a row built for one leaves the other at 0 since none of its
    // aliases match.
    EXPECT_EQ(number_field(row(c.row), price), c.number);
    EXPECT_EQ(integer_field(row(c.row), volume), c.integer);
  }
}

TEST(Normalize, QuoteWithAliasesPrefixesAndFallbackSymbol) {
  // The blank Iscd1 falls through to Symbol, whose U- prefix is stripped; the name is trimmed, and
  // string or JSON numbers alike become doubles.
  const Quote quote = normalize_quote(
      row(R"({"Iscd1":"  ","Symbol":"U-1234","Hname":" 한빛전자 ","StckPrpr":"70,000",)"
          R"("Change":"-500","rate":"-0.71","AcmlVol":"12,345","OpngPrc":1,"High":2,"LwprPrc":"3"})"),
      "fallback");
  EXPECT_EQ(json_text(quote),
            R"({"change":-500.0,"change_rate":-0.71,"high":2.0,"low":3.0,"name":"한빛전자",)"
            R"("open":1.0,"price":70000.0,"symbol":"1234","volume":12345})");
  // With no symbol field the fallback is kept exactly, spaces and N- prefix included; only a value
  // read from the row is cleaned.
  EXPECT_EQ(normalize_quote(row(R"({"Prpr":1})"), " N-005930 ").symbol, " N-005930 ");
  EXPECT_EQ(json_text(normalize_quote(row("{}"), "x")),
            R"({"change":0.0,"change_rate":0.0,"high":0.0,"low":0.0,"name":null,"open":0.0,)"
            R"("price":0.0,"symbol":"x","volume":0})");
}

TEST(Normalize, SearchSkipsRowsWithoutSymbolAndKeepsEmptyName) {
  const auto items = normalize_search(
      row(R"([{"ShCode":"N-005930","KorName":"한빛전자","MrktName":"KOSPI"},{"Name":"no symbol"},)"
          R"({"Iscd":"000660"}])"));
  // The row with no symbol alias is dropped; a symbol with no name gets an empty name, and a
  // missing market is null.
  EXPECT_EQ(json_text(items), R"([{"market":"KOSPI","name":"한빛전자","symbol":"005930"},)"
                              R"({"market":null,"name":"","symbol":"000660"}])");
  EXPECT_EQ(normalize_search(row(R"({"Iscd1":"1"})")).size(), 1u);  // one object is one row
}

TEST(Normalize, OrderBookLevelsInOrderSkippingEmptyOnes) {
  // Bid level 2, with price and quantity both 0, is skipped, while level 1 with only a zero
  // quantity stays. BidPrice3 and BidQty3 fill level 3, asks are gathered separately, and the N-
  // prefix is stripped from the symbol.
  const auto book = normalize_order_book(
      row(R"({"Bidp1":70000,"Bidrem1":0,"Bidp2":0,"Bidrem2":0,"BidPrice3":"69,900","BidQty3":"5",)"
          R"("Askp10":"70,500","Askrem10":3})"),
      "N-005930");
  EXPECT_EQ(json_text(book),
            R"({"asks":[{"price":70500.0,"quantity":3}],"bids":[{"price":70000.0,"quantity":0},)"
            R"({"price":69900.0,"quantity":5}],"symbol":"005930"})");
  // A payload that is not an object gives an empty book.
  const auto empty = normalize_order_book(row("[1]"), "x");
  EXPECT_TRUE(empty.bids.empty() && empty.asks.empty());
}

TEST(Normalize, ChartRowsWithOptionalTimeAndValue) {
  std::vector<ChartRow> rows;
  // The second row has no Time and a TrPbmn of 0, giving null time and null value, while its
  // missing volume is 0.
  append_chart_page(
      rows,
      row(R"([{"Date":"20261215","Time":"1530","Oprc":"1","Hprc":"2","Lprc":"0.5","Prpr":"1,500",)"
          R"("Vol":"10","TrPbmn":"1,500"},{"bsop_date":"20261214","Close":3,"TrPbmn":0}])"),
      10);
  EXPECT_EQ(json_text(rows),
            R"([{"close":1500.0,"date":"20261215","high":2.0,"low":0.5,"open":1.0,"time":"1530",)"
            R"("value":1500.0,"volume":10},{"close":3.0,"date":"20261214","high":0.0,"low":0.0,)"
            R"("open":0.0,"time":null,"value":null,"volume":0}])");
}

TEST(Normalize, ChartFieldsTakeTheFirstUsableAlias) {
  struct Case {
    int line;
    std::string_view row;
    std::string_view bar;
  };
  // Close is tried before ClsPrc, so 3 wins. A blank Date is skipped, and date beats bsop_date
  // though it comes later in the text, so alias order decides; time is trimmed. A value of 0 or -
  // is absent and gives null. +2 in Hprc beats High, Hprc0 being no alias. Unknown keys are
  // ignored and -0 stays negative zero. Long digit strings become doubles with rounding, while the
  // volume stays exact. A scalar row gives all defaults.
  const Case cases[] = {
      {__LINE__, R"({"Close":3,"ClsPrc":5,"Prpr":"x"})",
       R"({"close":3.0,"date":"","high":0.0,"low":0.0,"open":0.0,"time":null,"value":null,)"
       R"("volume":0})"},
      {__LINE__, R"({"Date":"  ","bsop_date":"d3","date":"d2","Time":"","time":" 0930 "})",
       R"({"close":0.0,"date":"d2","high":0.0,"low":0.0,"open":0.0,"time":"0930","value":null,)"
       R"("volume":0})"},
      {__LINE__, R"({"Vol":"12.5","Volume":"7","Value":"0","TrPbmn":"-"})",
       R"({"close":0.0,"date":"","high":0.0,"low":0.0,"open":0.0,"time":null,"value":null,)"
       R"("volume":7})"},
      {__LINE__, R"({"Vol":"12.5","Value":"1,000.5","Hprc0":1,"Hprc":"+2","High":9})",
       R"({"close":0.0,"date":"","high":2.0,"low":0.0,"open":0.0,"time":null,)"
       R"("value":1000.5,"volume":13})"},
      {__LINE__, R"({"AAA":1,"Lo":7,"Low":"-0","Opr":1,"Open":"-5","Zz":2,"a":3,"Ω":4})",
       R"({"close":0.0,"date":"","high":0.0,"low":-0.0,"open":-5.0,"time":null,"value":null,)"
       R"("volume":0})"},
      {__LINE__,
       R"({"Hprc":"999,999,999,999,999,999","Oprc":"1,234,567,890,123,456,789",)"
       R"("Vol":"-1,234,567,890,123,456,789"})",
       R"({"close":0.0,"date":"","high":1e+18,"low":0.0,"open":1.2345678901234568e+18,)"
       R"("time":null,"value":null,"volume":-1234567890123456789})"},
      {__LINE__, "5",
       R"({"close":0.0,"date":"","high":0.0,"low":0.0,"open":0.0,"time":null,"value":null,)"
       R"("volume":0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(json_text(normalize_chart_row(row(c.row))), c.bar);
  }
}

TEST(Normalize, ChartPagesAppendUpToTheLimit) {
  // The limit caps the total over all pages: the first page is cut at two rows and the next adds
  // none.
  std::vector<ChartRow> rows;
  append_chart_page(rows, row(R"([{"Date":"1"},{"Date":"2"},{"Date":"3"}])"), 2);
  append_chart_page(rows, row(R"([{"Date":"4"}])"), 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].date, "2");
  // A null page adds nothing and a lone object counts as one row.
  append_chart_page(rows, row("null"), 5);
  append_chart_page(rows, row(R"({"Date":"5"})"), 5);
  append_chart_page(rows, row(R"("scalar")"), 5);  // one row of defaults, and no warning
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].date, "5");
  EXPECT_EQ(rows[3].date, "");
}

TEST(Normalize, ScalarPayloadGivesNothingAndOneWarning) {
  std::vector<std::string> seen;
  // Records each event as target, message and first field joined by |; the assertion fails the
  // test on any event that is not a warning.
  set_event_recipient([&](const Event& event) {
    ASSERT_EQ(event.level, EventLevel::Warn);
    seen.push_back(std::string(event.target) + "|" + std::string(event.message) + "|" +
                   std::string(event.fields.at(0).first) + "=" + event.fields.at(0).second);
  });
  EXPECT_TRUE(normalize_search(Json("none")).empty());
  EXPECT_TRUE(normalize_quotes(Json(nullptr)).empty());
  set_event_recipient(nullptr);
  // Only one warning for two scalar payloads: the string gives it with its kind, and the null
  // quote payload comes back empty without one.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            "tevra_core::normalize|정규화: Out이 배열/객체가 아님 — 빈 결과로 "
            "처리|kind=String(\"none\")");
}

TEST(Market, SymbolRuleAndParsers) {
  struct Case {
    int line;
    std::string_view symbol;
    Market market;
    std::string_view code;  // empty: refused
  };
  // The market sets the prefix: NJ adds N- to a bare code, UJ keeps an existing N- but gives U- to
  // a trimmed bare code, U adds none, and a blank symbol is refused.
  const Case cases[] = {
      {__LINE__, "005930", Market::NJ, "N-005930"},
      {__LINE__, "N-005930", Market::UJ, "N-005930"},
      {__LINE__, " 005930 ", Market::UJ, "U-005930"},
      {__LINE__, "005930", Market::U, "005930"},
      {__LINE__, "  ", Market::J, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto code = normalize_symbol(c.symbol, c.market);
    if (c.code.empty()) {
      ASSERT_FALSE(code);
      EXPECT_EQ(code.error().display(), "잘못된 입력: 종목코드가 비어있음");
    } else {
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, c.code);
    }
  }
  // Period names match in any case but whole and untrimmed, so days and a leading space fail.
  EXPECT_EQ(parse_chart_period("Daily"), ChartPeriod::Day);
  EXPECT_EQ(parse_chart_period("MONTHLY"), ChartPeriod::Month);
  EXPECT_EQ(parse_chart_period("minute"), ChartPeriod::Min);
  EXPECT_FALSE(parse_chart_period("days"));
  EXPECT_FALSE(parse_chart_period(" day"));
  // Market codes, unlike periods, are case-sensitive: nj is refused while UJ parses.
  EXPECT_EQ(parse_market("nj").error().display(), "잘못된 입력: 알 수 없는 시장구분코드: nj");
  EXPECT_EQ(*parse_market("UJ"), Market::UJ);
}

}  // namespace
}  // namespace tevra
