/*
 * Pins the tool catalogue byte for byte as compact JSON: ten descriptors in a fixed order. The
 * trading switch alters only the three order tools' descriptions. Each later protocol revision
 * extends the descriptors with annotations, input schemas closed to other members, a title and
 * output schemas. The expected strings list every object's members in alphabetical order, so the
 * revision test rebuilds each later form by inserting text at the spot that order dictates. The
 * last test checks that an order job, once run, refuses to run again through a copy.
 */
#include "mcp/tools/catalogue.h"

#include <gtest/gtest.h>

#include "support/broker.h"
#include "support/fake_server.h"
#include "support/fault_capture.h"

namespace tevra::mcp {
namespace {

// The market property without a description, shared by the multi-quote, orderbook and chart
// descriptors; get_quote alone spells its own with a description.
constexpr std::string_view k_market_plain =
    R"j("market":{"enum":["J","NJ","UJ","U"],"type":"string"})j";

// Each descriptor as it must be written, with trading disabled.
const std::string k_expected[] = {
    R"j({"description":"종목명/키워드로 국내주식 종목을 검색한다(JCODES).","inputSchema":{"properties":)j"
    R"j({"query":{"description":"검색어(종목명 일부 등)","type":"string"}},"required":["query"],)j"
    R"j("type":"object"},"name":"search_symbols"})j",

    R"j({"description":"국내주식 현재가/등락/거래량 등 시세를 조회한다.","inputSchema":{"properties":)j"
    R"j({"market":{"description":"시장구분(기본 J=KRX)","enum":["J","NJ","UJ","U"],"type":"string"},)j"
    R"j("symbol":{"description":"종목코드 6자리 (예: 005930)","type":"string"}},"required":["symbol"],)j"
    R"j("type":"object"},"name":"get_quote"})j",

    R"j({"description":"여러 종목(최대 50)의 현재가를 한 번에 조회한다(MULTIPRICE).","inputSchema":)j"
    R"j({"properties":{)j" +
        std::string(k_market_plain) +
        R"j(,"symbols":{"description":"종목코드 배열(≤50)","items":{"type":"string"},"type":"array"}},)j"
        R"j("required":["symbols"],"type":"object"},"name":"get_multi_quote"})j",

    R"j({"description":"국내주식 호가(매수/매도 잔량)를 조회한다.","inputSchema":{"properties":{)j" +
        std::string(k_market_plain) +
        R"j(,"symbol":{"type":"string"}},"required":["symbol"],"type":"object"},"name":"get_orderbook"})j",

    R"j({"description":"국내주식 차트(틱/분/일/주/월) 봉 데이터를 조회한다. 일·주·월은 기간(start/end) )j"
    R"j(지정 가능.","inputSchema":{"properties":{"count":{"description":"조회 건수(기본 100)",)j"
    R"j("maximum":2000,"minimum":1,"type":"integer"},"end":{"description":"종료일 YYYYMMDD(일/주/월)",)j"
    R"j("type":"string"},)j" +
        std::string(k_market_plain) +
        R"j(,"period":{"description":"차트 주기","enum":["tick","min","day","week","month"],)j"
        R"j("type":"string"},"start":{"description":"시작일 YYYYMMDD(일/주/월)","type":"string"},)j"
        R"j("symbol":{"description":"종목코드 6자리","type":"string"}},"required":["symbol","period"],)j"
        R"j("type":"object"},"name":"get_chart"})j",

    R"j({"description":"계좌 주식 잔고를 조회한다(계좌번호 필요).","inputSchema":{"properties":)j"
    R"j({"account":{"description":"계좌번호","type":"string"}},"required":["account"],"type":"object"},)j"
    R"j("name":"get_balance"})j",

    R"j({"description":"계좌 예수금(주문가능금액)을 조회한다.","inputSchema":{"properties":)j"
    R"j({"account":{"description":"계좌번호","type":"string"}},"required":["account"],"type":"object"},)j"
    R"j("name":"get_deposit"})j",

    R"j({"description":"국내주식 현금 주문(매수/매도). 현재 비활성(TEVRA_ENABLE_TRADING=false). )j"
    R"j(dry_run=true만 동작, 실주문은 차단.","inputSchema":{"properties":{"account":{"type":"string"},)j"
    R"j("dry_run":{"description":"true면 실제 전송 없이 시뮬레이션","type":"boolean"},"price":)j"
    R"j({"description":"지정가(0 또는 생략=시장가)","type":"number"},"quantity":{"minimum":1,)j"
    R"j("type":"integer"},"side":{"enum":["buy","sell"],"type":"string"},"symbol":{"type":"string"}},)j"
    R"j("required":["account","symbol","side","quantity"],"type":"object"},"name":"place_order"})j",

    R"j({"description":"미체결 주문 정정. 현재 비활성(TEVRA_ENABLE_TRADING=false). dry_run=true만 동작, )j"
    R"j(실주문은 차단.","inputSchema":{"properties":{"account":{"type":"string"},"dry_run":)j"
    R"j({"type":"boolean"},"order_no":{"type":"string"},"price":{"type":"number"},"quantity":)j"
    R"j({"type":"integer"}},"required":["account","order_no"],"type":"object"},"name":"revise_order"})j",

    R"j({"description":"미체결 주문 취소. 현재 비활성(TEVRA_ENABLE_TRADING=false). dry_run=true만 동작, )j"
    R"j(실주문은 차단.","inputSchema":{"properties":{"account":{"type":"string"},"dry_run":)j"
    R"j({"type":"boolean"},"order_no":{"type":"string"},"quantity":{"type":"integer"}},"required":)j"
    R"j(["account","order_no"],"type":"object"},"name":"cancel_order"})j",
};

// Called without a revision, list_tools must give the same bytes that the revision test expects
// for 2024-11-05.
TEST(Catalogue, TenDescriptorsByteForByte) {
  const Json tools = list_tools(false);
  ASSERT_EQ(tools.size(), std::size(k_expected));
  for (size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(to_compact(tools[i]), k_expected[i]);
  }
}

TEST(Catalogue, TradingSwitchChangesOnlyTheOrderDescriptions) {
  const Json off = list_tools(false);
  const Json on = list_tools(true);
  const std::string_view prefixes[] = {"국내주식 현금 주문(매수/매도). ", "미체결 주문 정정. ",
                                       "미체결 주문 취소. "};
  for (size_t i = 0; i < off.size(); ++i) {
    SCOPED_TRACE(i);
    Json expected = off[i];
    // Indices 7 to 9 are place_order, revise_order and cancel_order. For i = 8 the description
    // becomes the revise prefix followed by the warning, and every other member must stay as it
    // was.
    if (i >= 7) {
      expected["description"] =
          std::string(prefixes[i - 7]) +
          "⚠️ 주문 활성화됨(실체결 가능). dry_run=true로 먼저 검증 권장.";
    }
    EXPECT_EQ(to_compact(on[i]), to_compact(expected));
  }
}

// What later revisions add to each descriptor, in catalogue order: its title, what it does to
// the account, and for the order tools an input schema that takes no other member.
struct Added {
  // Appears inside annotations from 2025-03-26 and also as a top-level member from 2025-06-18.
  std::string_view title;
  std::string_view hints;          // annotations without the title
  std::string_view output_schema;  // empty: none
  bool closed_input = false;       // "additionalProperties":false in the inputSchema
};

// Shared by every numeric field that the output schemas allow to be null.
const std::string k_number = R"j({"type":["number","null"]})j";
const std::string k_quote_schema =
    R"j({"additionalProperties":false,"properties":{"change":)j" + k_number +
    R"j(,"change_rate":)j" + k_number + R"j(,"high":)j" + k_number + R"j(,"low":)j" + k_number +
    R"j(,"name":{"type":["string","null"]},"open":)j" + k_number + R"j(,"price":)j" + k_number +
    R"j(,"symbol":{"type":"string"},"volume":{"type":"integer"}},"required":["change",)j"
    R"j("change_rate","high","low","name","open","price","symbol","volume"],"type":"object"})j";
const std::string k_level_schema =
    R"j({"additionalProperties":false,"properties":{"price":)j" + k_number +
    R"j(,"quantity":{"type":"integer"}},"required":["price","quantity"],"type":"object"})j";
const std::string k_row_schema =
    R"j({"additionalProperties":false,"properties":{"close":)j" + k_number +
    R"j(,"date":{"type":"string"},"high":)j" + k_number + R"j(,"low":)j" + k_number +
    R"j(,"open":)j" + k_number + R"j(,"time":{"type":["string","null"]},"value":)j" + k_number +
    R"j(,"volume":{"type":"integer"}},"required":["close","date","high","low","open","time",)j"
    R"j("value","volume"],"type":"object"})j";
const std::string k_search_schema =
    R"j({"additionalProperties":false,"properties":{"symbols":{"items":{"additionalProperties":)j"
    R"j(false,"properties":{"market":{"type":["string","null"]},"name":{"type":"string"},)j"
    R"j("symbol":{"type":"string"}},"required":["market","name","symbol"],"type":"object"},)j"
    R"j("type":"array"}},"required":["symbols"],"type":"object"})j";
// Each item of quotes is the whole single-quote schema, so a change to k_quote_schema changes
// get_multi_quote's expected bytes too.
const std::string k_multi_schema = R"j({"additionalProperties":false,"properties":{"quotes":)j"
                                   R"j({"items":)j" +
                                   k_quote_schema +
                                   R"j(,"type":"array"}},"required":["quotes"],"type":"object"})j";
// Asks and bids share the level schema: a price that may be null and an integer quantity.
const std::string k_book_schema =
    R"j({"additionalProperties":false,"properties":{"asks":{"items":)j" + k_level_schema +
    R"j(,"type":"array"},"bids":{"items":)j" + k_level_schema +
    R"j(,"type":"array"},"symbol":{"type":"string"}},"required":["asks","bids","symbol"],)j"
    R"j("type":"object"})j";
// Candles reuse the row schema, in which time may be null but date may not.
const std::string k_chart_schema =
    R"j({"additionalProperties":false,"properties":{"candles":{"items":)j" + k_row_schema +
    R"j(,"type":"array"},"period":{"type":"string"},"symbol":{"type":"string"}},"required":)j"
    R"j(["candles","period","symbol"],"type":"object"})j";

// Every market-data and account read is marked read-only, idempotent and non-destructive, with an
// open world.
constexpr std::string_view k_read =
    R"j("destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true)j";
// Orders differ from cancellations only in idempotentHint: placing or revising is marked not
// idempotent, cancelling is marked idempotent.
constexpr std::string_view k_order =
    R"j("destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false)j";
constexpr std::string_view k_cancel =
    R"j("destructiveHint":true,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":false)j";

// Rows line up with k_expected by index. The balance and deposit tools get no outputSchema, and
// only the three order tools close their input.
const Added k_added[] = {
    {"종목 검색", k_read, k_search_schema},
    {"현재가 조회", k_read, k_quote_schema},
    {"여러 종목 현재가 조회", k_read, k_multi_schema},
    {"호가 조회", k_read, k_book_schema},
    {"차트 조회", k_read, k_chart_schema},
    {"잔고 조회", k_read, ""},
    {"예수금 조회", k_read, ""},
    {"현금 주문", k_order, "", true},
    {"주문 정정", k_order, "", true},
    {"주문 취소", k_cancel, "", true},
};

// Every revision's descriptors, byte for byte: 2024-11-05 as always; 2025-03-26 with annotations
// and the order tools' input schemas closed to other members; from 2025-06-18 also the title at
// the top and the market-data tools' outputSchema.
TEST(Catalogue, EachRevisionsDescriptorsByteForByte) {
  // 2025-11-25 passes the same >= checks as 2025-06-18, so it expects identical bytes.
  for (const Revision revision : {Revision::R2024_11_05, Revision::R2025_03_26,
                                  Revision::R2025_06_18, Revision::R2025_11_25}) {
    SCOPED_TRACE(revision_name(revision));
    const Json tools = list_tools(false, revision);
    ASSERT_EQ(tools.size(), std::size(k_expected));
    for (size_t i = 0; i < tools.size(); ++i) {
      SCOPED_TRACE(i);
      std::string expected = k_expected[i];
      const Added& added = k_added[i];
      // Worked through get_balance at index 5, which has no output schema: once the brace is
      // dropped and put back after the title, the text ends with "name":"get_balance","title":"잔고
      // 조회"}.
      if (revision >= Revision::R2025_06_18) {
        expected.pop_back();  // the closing brace; the later members come after "name"
        if (!added.output_schema.empty()) {
          expected += ",\"outputSchema\":" + std::string(added.output_schema);
        }
        expected += ",\"title\":\"" + std::string(added.title) + "\"}";
      }
      if (revision >= Revision::R2025_03_26 && added.closed_input) {
        // The closing flag goes first inside inputSchema, ahead of properties, as alphabetical
        // order puts it.
        const std::string input = "\"inputSchema\":{";
        expected.insert(expected.find(input) + input.size(), "\"additionalProperties\":false,");
      }
      if (revision >= Revision::R2025_03_26) {
        // Position 1 is just after the opening brace, where annotations sorts ahead of
        // description. It carries the hints and the title, so the title sits in annotations one
        // revision before it appears at the top level.
        expected.insert(1, "\"annotations\":{" + std::string(added.hints) + ",\"title\":\"" +
                               std::string(added.title) + "\"},");
      }
      EXPECT_EQ(to_compact(tools[i]), expected);
    }
  }
}

// The job of a real order carries it to its first run only: a copy of the job, run after it,
// panics before anything is journaled or sent.
TEST(Catalogue, AnOrderJobSendsItsOrderOnlyOnce) {
  // The fake brokerage grants a token on its token path and answers every other request, the order
  // included, with success and order number 7.
  test::FakeServer brokerage([](const test::SeenRequest& request) {
    return request.path == "/oauth2/token"
               ? test::CannedReply{200, R"({"access_token":"tok"})"}
               : test::CannedReply{200, R"({"rsp_cd":"00000","Out":{"OrdNo":"7"}})"};
  });
  BrokerClient client = test::broker_client(brokerage.url(), std::make_unique<HttpClient>(),
                                            {"key", "secret"}, test::Trading::Enabled);
  // With trading enabled, call_tool must hand back a ToolJob to run rather than a finished answer,
  // as the next assertion requires.
  ToolStart started = call_tool(
      client, "place_order", Json::parse(R"({"account":"1","symbol":"005930","side":"buy"})"), {});
  ASSERT_TRUE(std::holds_alternative<ToolJob>(started));
  ToolJob job = std::get<ToolJob>(started);
  // The copy is taken before the first run, so it is the only later run of the same order.
  const ToolJob copy = job;
  const auto sent = job(Caller{});
  ASSERT_TRUE(sent) << sent.error();
  // The job's text is the brokerage's Out object in compact form.
  EXPECT_EQ(sent->text, R"({"OrdNo":"7"})");
  // faults then holds the one report that the copy's run raises before it unwinds with
  // FaultUnwind.
  FaultCapture faults;
  EXPECT_THROW((void)copy(Caller{}), FaultUnwind);
  ASSERT_EQ(faults.reports().size(), 1u);
  EXPECT_TRUE(faults.reports()[0].ends_with(":\nan order sent again, or after it was handed on"))
      << faults.reports()[0];
  // A single order request at the brokerage shows the copy's run sent nothing.
  EXPECT_EQ(brokerage.count(std::string(endpoints::cash_order.path())), 1u);
}

}  // namespace
}  // namespace tevra::mcp
