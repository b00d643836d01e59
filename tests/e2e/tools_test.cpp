/*
 * Runs the real executable in stdio sessions against a sandbox brokerage and checks each tool's
 * answer text against what the sandbox saw: request counts, last request bodies and chart pacing.
 * Tools::session sends numbered tools/call lines through one process per session call and returns
 * the answer texts, marking errors with ERR. home_ and sandbox_ live for the whole test, so
 * counts, last bodies, faults and the log carry across sessions within one test. Faults injected
 * by path produce HTTP errors, delays and bad bodies. Some tests remove the session bus, or start
 * their own bus and keyring daemons.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/json_io.h"
#include "e2e/sandbox.h"
#include "e2e/session.h"

namespace tevra::test {
namespace {

class Tools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { store_test_keys(); }

  // Trading stays off unless asked for: the variable is then left unset, not set to 0.
  std::map<std::string, std::string> env(bool trading = false) {
    auto vars = isolated_env(home_.path());
    vars["TEVRA_API_BASE_URL"] = sandbox_.url();
    if (trading) vars["TEVRA_ENABLE_TRADING"] = "1";
    return vars;
  }

  // Runs one stdio session of tools/call requests (ids 1, 2, ...) and returns each result's
  // text, prefixed "ERR " when isError is set.
  std::vector<std::string> session(const std::vector<std::pair<std::string, std::string>>& calls,
                                   bool trading = false) {
    std::string input;
    for (size_t i = 0; i < calls.size(); ++i) {
      input += tool_call_line(static_cast<int>(i + 1), calls[i].first, calls[i].second);
    }
    // All calls share one process, so a throttle counts them together, which the sixth-quote test
    // relies on.
    const ProcessResult result = run_stdio_session(env(trading), input);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> texts = answer_texts(result.out);
    // A count mismatch is only an EXPECT, so callers ASSERT the size or index with at() before
    // reading entries.
    EXPECT_EQ(texts.size(), calls.size());
    return texts;
  }

  TempDir home_;
  Sandbox sandbox_;
};

// The unknown search gives an empty list. The 1 inside the multi-quote symbols is dropped while
// the two strings are quoted. Market NJ travels into the chart request checked below.
TEST_F(Tools, MarketDataThroughTheRealExecutable) {
  const auto texts = session({
      {"search_symbols", R"({"query":"미르"})"},
      {"search_symbols", R"({"query":"없는종목"})"},
      {"get_quote", R"({"symbol":"005930","market":"NJ"})"},
      {"get_multi_quote", R"({"symbols":["005930",1,"263750"]})"},
      {"get_orderbook", R"({"symbol":"015760"})"},
      {"get_chart", R"({"symbol":"005930","period":"Daily","count":2,"market":"NJ"})"},
  });
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], R"({"symbols":[{"market":"KOSPI","name":"미르포털","symbol":"035420"},)"
                      R"({"market":"KOSPI","name":"미르게임즈","symbol":"036570"}]})");
  EXPECT_EQ(texts[1], R"({"symbols":[]})");
  EXPECT_EQ(texts[2],
            R"({"change":500.0,"change_rate":0.72,"high":70100.0,"low":69400.0,"name":"한빛전자",)"
            R"("open":69550.0,"price":70000.0,"symbol":"005930","volume":12345678})");
  EXPECT_EQ(
      texts[3],
      R"({"quotes":[{"change":500.0,"change_rate":0.72,"high":70100.0,"low":69400.0,)"
      R"("name":"한빛전자","open":69550.0,"price":70000.0,"symbol":"005930","volume":12345678},)"
      R"({"change":1350.0,"change_rate":2.84,"high":49050.0,"low":47500.0,"name":"온새미로보틱스",)"
      R"("open":47650.0,"price":48950.0,"symbol":"263750","volume":3210987}]})");
  EXPECT_TRUE(texts[4].starts_with(R"({"asks":[{"price":21900.0,"quantity":1224},)")) << texts[4];
  EXPECT_TRUE(texts[4].ends_with(R"({"price":21400.0,"quantity":12037}],"symbol":"015760"})"))
      << texts[4];
  EXPECT_EQ(
      texts[5],
      R"({"candles":[{"close":69500.0,"date":"20261215","high":69550.0,"low":69300.0,)"
      R"("open":69350.0,"time":null,"value":85802406500.0,"volume":1234567},{"close":70300.0,)"
      R"("date":"20261214","high":70500.0,"low":70250.0,"open":70450.0,"time":null,)"
      R"("value":87346765800.0,"volume":1242486}],"period":"Daily","symbol":"005930"})");

  const Json last = sandbox_.stats()["last"];
  // The chart body as the sandbox received it: count 2 becomes InputCnt and the symbol goes out as
  // N-005930 with market NJ.
  EXPECT_EQ(last[brokerage_path::day_chart]["body"],
            R"({"In":{"InputCnt":2,"InputCondMrktDivCode":"NJ","InputIscd1":"N-005930"}})");
}

// Pages are followed until the count is met. 3 requests for 250 here and 20 for 2000 below both
// fit pages of about 100 candles. The first candle is the latest time and the last the earliest.
TEST_F(Tools, ChartsFollowContinuationPages) {
  const auto texts = session({{"get_chart", R"({"symbol":"000660","period":"min","count":250})"}});
  const Json chart = Json::parse(texts.at(0));
  ASSERT_EQ(chart["candles"].size(), 250u);
  EXPECT_EQ(chart["candles"][0]["time"], "153000");
  EXPECT_EQ(chart["candles"][249]["time"], "112100");
  EXPECT_EQ(sandbox_.stats()["counts"][brokerage_path::minute_chart], 3);
}

// The longest chart the schema allows takes twenty pages: they wait for their turn instead of
// being refused, and never more than the brokerage's four chart requests go out in a second.
TEST_F(Tools, TheLongestChartPacesItsPages) {
  // Twenty requests at no more than four a second need at least four seconds, so this test is slow
  // by design.
  const auto texts = session({{"get_chart", R"({"symbol":"005930","period":"min","count":2000})"}});
  const Json chart = Json::parse(texts.at(0));
  ASSERT_EQ(chart["candles"].size(), 2000u) << texts.at(0).substr(0, 200);
  EXPECT_EQ(chart["candles"][1999]["date"], "20261208");
  EXPECT_EQ(chart["candles"][1999]["time"], "144100");
  const Json stats = sandbox_.stats();
  EXPECT_EQ(stats["counts"][brokerage_path::minute_chart], 20);
  // All 2000 candles arrived, so the peak staying at 4 or less shows pacing, not refused pages.
  EXPECT_LE(stats["chart_peak_per_second"].get<int>(), 4);
}

// A count written "-0" is unusable like any other negative count: the default of 100 bars.
TEST_F(Tools, AChartCountOfMinusZeroReadsAsTheDefault) {
  struct Case {
    int line;
    std::string count;  // the member as written; empty: none
    int sent;           // InputCnt of the request the sandbox saw
  };
  // Each case runs its own session, but the sandbox's last body carries over, so each check reads
  // the body that this case's request just replaced.
  const Case cases[] = {
      {__LINE__, "", 100},
      {__LINE__, R"(,"count":-0)", 100},
      {__LINE__, R"(,"count":-0.0)", 100},
      {__LINE__, R"(,"count":-3)", 100},
      {__LINE__, R"(,"count":3)", 3},
  };
  // Keeps the first default-count answer, so -0, -0.0 and -3 must each match it byte for byte.
  std::string no_count_text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The count text is spliced after the period member; an empty count leaves only symbol and
    // period.
    const auto texts =
        session({{"get_chart", R"({"symbol":"005930","period":"day")" + c.count + "}"}});
    ASSERT_EQ(texts.size(), 1u);
    const Json chart = Json::parse(texts[0]);
    // The recorded body is a JSON string inside the stats, hence the second parse.
    const Json sent =
        Json::parse(sandbox_.stats()["last"][brokerage_path::day_chart]["body"].get<std::string>());
    EXPECT_EQ(sent["In"]["InputCnt"], c.sent);
    if (c.sent == 3) {
      EXPECT_EQ(chart["candles"].size(), 3u);
    } else if (no_count_text.empty()) {
      no_count_text = texts[0];
      // More than 3 candles, so a default answer cannot be mistaken for the explicit count of 3.
      EXPECT_GT(chart["candles"].size(), 3u) << texts[0];
    } else {
      EXPECT_EQ(texts[0], no_count_text);
    }
  }
}

// Two faults are set before the session: the orderbook path answers 503 and the deposit path
// returns an HTML body. The other errors come from argument checks or from the sandbox's own error
// answers.
TEST_F(Tools, FailuresReachTheAssistantWithTheirWords) {
  sandbox_.fault(brokerage_path::orderbook, {{"status", 503}});
  sandbox_.fault(brokerage_path::deposit, {{"body", "<html>maintenance</html>"}});
  std::string symbols = "[";
  // 51 copies of one symbol, one over the 50-symbol limit named in the expected error.
  for (int i = 0; i < 51; ++i) symbols += std::string(i ? "," : "") + "\"005930\"";
  symbols += "]";
  const auto texts = session({
      {"get_quote", R"({"symbol":"999999"})"},
      {"get_quote", R"({"symbol":"  "})"},
      {"get_quote", R"({"symbol":5930})"},
      {"get_multi_quote", R"({"symbols":)" + symbols + "}"},
      {"get_multi_quote", R"({"symbols":[1,2]})"},
      {"get_multi_quote", R"({"symbols":"005930"})"},
      {"get_orderbook", R"({"symbol":"005930"})"},
      {"get_chart", R"({"symbol":"005930","period":"minutes"})"},
      {"get_chart", R"({})"},
      {"get_balance", R"({"account":""})"},
      {"get_deposit", R"({"account":"1"})"},
      {"place_order", R"({"account":"1","symbol":"005930"})"},
      {"place_order",
       R"({"account":"1","symbol":"005930","side":"buy","quantity":1,"dry_run":"true"})"},
      {"cancel_order", R"({"account":"1"})"},
      {"Get_Quote", R"({})"},
  });
  // In call order: the number 5930 is reported as a missing string rather than converted, and tool
  // names match case-sensitively, so Get_Quote is unknown.
  const std::vector<std::string> expected = {
      "ERR 오류: Havik증권 오류 [40010]: 종목코드 오류: 999999",
      "ERR 오류: 잘못된 입력: 종목코드가 비어있음",
      "ERR 오류: 필수 문자열 인자 누락: symbol",
      "ERR 오류: 잘못된 입력: 멀티현재가는 최대 50종목",
      "ERR 오류: 잘못된 입력: 종목 목록이 비어있음",
      "ERR 오류: 필수 배열 인자 누락: symbols",
      "ERR 오류: HTTP 오류: HTTP 503 Service Unavailable: 요청 실패",
      "ERR 오류: 알 수 없는 차트 주기: minutes",
      "ERR 오류: 필수 문자열 인자 누락: symbol",
      "ERR 오류: Havik증권 오류 [40100]: 계좌번호가 올바르지 않습니다",
      "ERR 오류: 응답 파싱 실패: 응답 형식 오류(JSON 파싱 실패)",
      "ERR 오류: 필수 문자열 인자 누락: side",
      // A dry run only as the caller wrote it: "true" as a string is no dry run, nor a real order.
      "ERR 오류: dry_run 인자는 true 또는 false여야 함(받은 값의 형식: string)",
      "ERR 오류: 필수 문자열 인자 누락: order_no",
      "ERR 오류: 알 수 없는 도구: Get_Quote",
  };
  EXPECT_EQ(texts, expected);
  // Refused arguments and refused orders send nothing.
  const Json counts = sandbox_.stats()["counts"];
  // Quote, orderbook and deposit are not checked here, because those calls did reach the sandbox.
  EXPECT_FALSE(counts.contains(brokerage_path::multi_quote));
  EXPECT_FALSE(counts.contains(brokerage_path::cash_order));
  EXPECT_FALSE(counts.contains(brokerage_path::minute_chart));
}

// Statuses reach the assistant with their standard phrases, from the token endpoint as from a
// tool's own path.
TEST_F(Tools, StatusesCarryTheirReasonPhrases) {
  struct Case {
    int line;
    std::string path;
    int status;
    std::string text;
  };
  // A status faulted on the token path surfaces as an authentication error with the same phrase.
  // 427 has no standard phrase, so a placeholder stands in its place.
  const Case cases[] = {
      {__LINE__, brokerage_path::quote, 425, "ERR 오류: HTTP 오류: HTTP 425 Too Early: 요청 실패"},
      {__LINE__, brokerage_path::token, 425,
       "ERR 오류: 인증 오류: 토큰 발급 실패(HTTP 425 Too Early)"},
      {__LINE__, brokerage_path::quote, 427,
       "ERR 오류: HTTP 오류: HTTP 427 <unknown status code>: 요청 실패"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sandbox_.fault(c.path, {{"status", c.status}});
    EXPECT_EQ(session({{"get_quote", R"({"symbol":"005930"})"}}), std::vector<std::string>{c.text});
    // Faults stay until cleared, so each case removes its own before the next session.
    sandbox_.clear_faults();
  }
}

// The sandbox counts only five quote requests, although the sixth answer is the rate-limit error.
TEST_F(Tools, TheSixthQuoteInAMinuteIsThrottled) {
  std::vector<std::pair<std::string, std::string>> calls(6,
                                                         {"get_quote", R"({"symbol":"005930"})"});
  const auto texts = session(calls);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(texts.at(i).starts_with("ERR")) << texts.at(i);
  EXPECT_EQ(texts.at(5),
            "ERR 오류: 레이트리밋 초과: price TR 레이트리밋(서버 스로틀). 잠시 후 재시도");
  EXPECT_EQ(sandbox_.stats()["counts"][brokerage_path::quote], 5);
}

// With trading on, all four calls go out. The revise carries no dry_run member, and the second
// cancel of order 0000000002 comes back as a brokerage error from the sandbox, which shows that it
// was sent too.
TEST_F(Tools, LiveOrdersOnlyWithTradingEnabledAndTheirBodyTravelsUnchanged) {
  const auto texts = session(
      {
          {"place_order",
           R"({"account":"12345678-01","symbol":"005930","side":"buy","quantity":3,"price":70000,"dry_run":false})"},
          {"revise_order", R"({"account":"12345678-01","order_no":"0000000001","quantity":2})"},
          {"cancel_order", R"({"account":"12345678-01","order_no":"0000000002","dry_run":false})"},
          {"cancel_order", R"({"account":"12345678-01","order_no":"0000000002"})"},
      },
      true);
  EXPECT_EQ(texts[0],
            R"({"Iscd":"005930","OrdNo":"0000000001","OrdTm":"093000","Qty":3,"Side":"buy"})");
  EXPECT_EQ(texts[1], R"({"OrdNo":"0000000002","OrdTm":"093100","OrgOrdNo":"0000000001"})");
  EXPECT_EQ(texts[2], R"({"OrdNo":"0000000003","OrdTm":"093100","OrgOrdNo":"0000000002"})");
  EXPECT_EQ(texts[3], "ERR 오류: Havik증권 오류 [40300]: 원주문번호 없음");
  // The cash order body holds the caller's members, dry_run false among them, wrapped under In.
  EXPECT_EQ(sandbox_.stats()["last"][brokerage_path::cash_order]["body"],
            R"({"In":{"account":"12345678-01","dry_run":false,"price":70000,"quantity":3,)"
            R"("side":"buy","symbol":"005930"}})");
}

// An order tool's arguments mean one thing or nothing is sent: a member named twice (which the
// reader would settle by keeping the last) or a member its schema does not list (which would
// travel to the brokerage unread) is an argument error, dry runs included.
TEST_F(Tools, OrderArgumentsNamedTwiceOrUnknownSendNothing) {
  // Every refusal ends with the list of arguments that tool accepts.
  const std::string place =
      " place_order 도구가 받는 인자: account, symbol, side, quantity, price, dry_run";
  const std::string revise =
      " revise_order 도구가 받는 인자: account, order_no, quantity, price, dry_run";
  const std::string cancel = " cancel_order 도구가 받는 인자: account, order_no, quantity, dry_run";
  const auto twice = [](const std::string& names, const std::string& taken) {
    return "ERR 오류: 같은 이름의 인자가 두 번 이상 있어(" + names +
           ") 어느 값인지 정할 수 없으므로 주문을 보내지 않았습니다. 인자마다 한 번만 보내세요." +
           taken;
  };
  const auto unknown = [](const std::string& names, const std::string& taken) {
    return "ERR 오류: 알 수 없는 인자(" + names + ")가 있어 주문을 보내지 않았습니다." + taken;
  };
  struct Case {
    int line;
    std::string tool;
    std::string arguments;
    std::string text;
  };
  const std::string buy = R"("account":"12345678-01","symbol":"005930","side":"buy","quantity":1)";
  const std::string held = R"("account":"12345678-01","order_no":"0000000001")";
  // A repeat inside a nested value is named by its path, price/v. Several repeats are listed
  // together. Unknown names are listed in byte order, so DRY_RUN comes before dry-run. Names match
  // exactly, so a trailing space makes dry_run unknown.
  const Case cases[] = {
      {__LINE__, "place_order", "{" + buy + R"(,"dry_run":true,"dry_run":false})",
       twice(R"("dry_run")", place)},
      {__LINE__, "place_order", "{" + buy + R"(,"dry_run":false,"dry_run":true})",
       twice(R"("dry_run")", place)},
      {__LINE__, "revise_order",
       "{" + held + R"(,"quantity":1,"quantity":100,"price":1,"price":2})",
       twice(R"("quantity", "price")", revise)},
      {__LINE__, "cancel_order", "{" + held + R"(,"order_no":"0000000002"})",
       twice(R"("order_no")", cancel)},
      {__LINE__, "place_order", "{" + buy + R"(,"price":{"v":1,"v":2}})",
       twice(R"("price/v")", place)},
      {__LINE__, "place_order", "{" + buy + R"(,"dryRun":true})", unknown(R"("dryRun")", place)},
      {__LINE__, "place_order", "{" + buy + R"(,"dry-run":true,"DRY_RUN":true})",
       unknown(R"("DRY_RUN", "dry-run")", place)},
      {__LINE__, "revise_order", "{" + held + R"(,"dry_run ":true})",
       unknown(R"("dry_run ")", revise)},
      {__LINE__, "cancel_order", "{" + held + R"(,"dry_run":true,"memo":"x"})",
       unknown(R"("memo")", cancel)},
  };
  std::vector<std::pair<std::string, std::string>> calls;
  for (const auto& c : cases) calls.emplace_back(c.tool, c.arguments);
  // All nine calls share one session with trading on, so only the argument check stands between
  // them and the sandbox.
  const auto texts = session(calls, true);
  ASSERT_EQ(texts.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(texts[i], cases[i].text);
  }
  for (const std::string& path :
       {brokerage_path::cash_order, brokerage_path::revise, brokerage_path::cancel}) {
    EXPECT_EQ(sandbox_.count(path), 0) << path;
  }
  // The journal holds no sending entry, so no refused call was even recorded as about to go out.
  EXPECT_EQ(journal_of(home_.path()).find("sending"), std::string::npos);
  // The same arguments without the repeat or the stranger are taken, and shown as they would be
  // sent.
  EXPECT_EQ(
      session({{"place_order", "{" + buy + R"(,"dry_run":true})"}}, true)[0],
      R"({"dry_run":true,"note":"드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + )"
      R"(TEVRA_ENABLE_TRADING=true 필요","would_send":{"account":"12345678-01","dry_run":true,)"
      R"("quantity":1,"side":"buy","symbol":"005930"}})");
}

// From 2025-03-26 the order tools' input schemas take no other member; a 2024-11-05 listing is
// as it always was.
TEST_F(Tools, OrderSchemasAreClosedFromTheRevisionThatAddsAnnotations) {
  // The place_order schema as listed without the closing member, with its members in sorted order.
  const std::string place_schema =
      R"j("inputSchema":{"properties":{"account":{"type":"string"},"dry_run":{"description":)j"
      R"j("true면 실제 전송 없이 시뮬레이션","type":"boolean"},"price":{"description":)j"
      R"j("지정가(0 또는 생략=시장가)","type":"number"},"quantity":{"minimum":1,"type":"integer"},)j"
      R"j("side":{"enum":["buy","sell"],"type":"string"},"symbol":{"type":"string"}},"required":)j"
      R"j(["account","symbol","side","quantity"],"type":"object"})j";
  const std::string closed = R"("inputSchema":{"additionalProperties":false,)";
  struct Case {
    int line;
    std::string revision;
    int closed_schemas;  // how many input schemas say "additionalProperties":false
  };
  // Three closed schemas, one for each order tool: place, revise and cancel.
  const Case cases[] = {
      {__LINE__, "2024-11-05", 0},
      {__LINE__, "2025-03-26", 3},
      {__LINE__, "2025-11-25", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ProcessResult result = run_lumivane(
        {"--stdio"}, env(true),
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
            c.revision + "\"}}\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" + "\n");
    // Skips the first line, the initialize answer, so only the tools/list answer is searched.
    const std::string listed = result.out.substr(result.out.find('\n') + 1);
    int found = 0;
    // Restarting one byte past each hit counts every occurrence.
    for (size_t at = listed.find(closed); at != std::string::npos;
         at = listed.find(closed, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, c.closed_schemas);
    if (c.closed_schemas == 0) {
      EXPECT_EQ(listed.find("additionalProperties"), std::string::npos);
      EXPECT_NE(listed.find(place_schema), std::string::npos) << listed;
    } else {
      std::string closed_place = place_schema;
      // The closed form is the same schema with additionalProperties false inserted first inside
      // inputSchema, so that member is the only difference between revisions.
      closed_place.insert(std::string(R"("inputSchema":{)").size(),
                          R"("additionalProperties":false,)");
      EXPECT_NE(listed.find(closed_place), std::string::npos) << listed;
    }
  }
}

// With no bus address the credential store cannot be reached. Ping and the dry-run order still
// work, the deposit call fails with guidance, and no token is requested.
TEST_F(Tools, WithoutACredentialStoreToolsFailBeforeSendingAnything) {
  auto vars = env();
  vars.erase("DBUS_SESSION_BUS_ADDRESS");  // no credential store to reach
  const ProcessResult result = run_lumivane(
      {"--stdio"}, vars,
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_deposit","arguments":{"account":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"place_order","arguments":{"account":"1","symbol":"005930","side":"buy","quantity":1,"price":70000,"dry_run":true}}})"
      "\n");
  const auto texts = answer_texts(result.out);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], R"({"jsonrpc":"2.0","id":1,"result":{}})");
  EXPECT_EQ(texts[1],
            "ERR 오류: 인증 오류: 보안저장소에 연결할 수 없어 키를 읽지 못했습니다(세션 버스 "
            "없음). AI 비서가 DBUS_SESSION_BUS_ADDRESS 환경 변수를 Lumivane에 넘기도록 설정한 "
            "뒤 AI 비서를 다시 시작하세요.");
  EXPECT_TRUE(texts[2].starts_with(R"({"dry_run":true,)")) << texts[2];
  EXPECT_EQ(sandbox_.count(brokerage_path::token), 0);
  // The log keeps the underlying store error next to the readable reason.
  EXPECT_EQ(
      log_of(home_.path()),
      stdio_log_start +
          "stdio: 키를 불러오지 못함(보안저장소 연결 불가(세션 버스 없음)) → 키가 필요한 도구 "
          "호출은 실패(목록/초기화는 동작): 인증 오류: appkey 로드 실패: Couldn't access "
          "platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY\n" +
          stdio_log_end);
}

// A host that passes no session bus address still reaches the keys when the bus lies where
// desktop sessions place it.
TEST_F(Tools, TheSessionBusIsFoundInTheRuntimeFolder) {
  // A private runtime folder holds the bus socket at its bus path, and only XDG_RUNTIME_DIR tells
  // the executable where it is.
  TempDir runtime;
  const std::string bus = runtime.path() + "/bus";
  const std::string address = "unix:path=" + bus;
  ProcessOptions daemon_options;
  daemon_options.args = {"--session", "--nofork", "--nopidfile", "--address=" + address};
  daemon_options.env = {{"HOME", runtime.path()}};
  daemon_options.close_input = false;
  Child daemon("dbus-daemon", daemon_options);
  // Builds options for a helper on the private bus, with HOME set to the runtime folder and the
  // bus address passed explicitly.
  const auto on_bus = [&](std::vector<std::string> args, std::string input = "") {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = {{"HOME", runtime.path()}, {"DBUS_SESSION_BUS_ADDRESS", address}};
    options.input = std::move(input);
    return options;
  };
  // Polls every 20 ms for up to 30 seconds and returns false on timeout, so the ASSERT reports a
  // daemon that never registered.
  const auto poll = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // Asks the bus whether the name has an owner, which becomes true once the daemon or the keyring
  // has registered it.
  const auto name_owned = [&](const std::string& name) {
    return run_process("dbus-send", on_bus({"--session", "--print-reply",
                                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.NameHasOwner", "string:" + name}))
               .out.find("boolean true") != std::string::npos;
  };
  ASSERT_TRUE(poll([&] { return name_owned("org.freedesktop.DBus"); }));
  // With --unlock the keyring reads its password from stdin; the input test is that password.
  ProcessOptions keyring_options =
      on_bus({"--foreground", "--unlock", "--components=secrets"}, "test");
  Child keyring("gnome-keyring-daemon", keyring_options);
  keyring.close_input();  // the unlock password ends there
  ASSERT_TRUE(poll([&] { return name_owned("org.freedesktop.secrets"); }));
  // Stores both keys under the service and username attributes that the executable reads; a failed
  // store stops the test here.
  for (const auto& [user, value] :
       {std::pair{"appkey", "e2e-key"}, {"appsecretkey", "e2e-secret"}}) {
    ASSERT_EQ(run_process(
                  "secret-tool",
                  on_bus({"store", "--label=e2e", "service", "Lumivane", "username", user}, value))
                  .exit_code,
              0);
  }

  auto vars = env();
  vars.erase("DBUS_SESSION_BUS_ADDRESS");
  // Only XDG_RUNTIME_DIR points at the bus now; an answer without ERR and a log without a key line
  // show the keys were found.
  vars["XDG_RUNTIME_DIR"] = runtime.path();
  const ProcessResult result =
      run_lumivane({"--stdio"}, vars, tool_call_line(1, "get_quote", R"({"symbol":"005930"})"));
  EXPECT_EQ(result.exit_code, 0);
  const auto texts = answer_texts(result.out);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FALSE(texts[0].starts_with("ERR ")) << texts[0];
  // The recorded token body shows both keys as (hidden), so the token step ran with keys in hand.
  EXPECT_EQ(sandbox_.stats()["last"][brokerage_path::token]["body"],
            "grant_type=client_credentials&appkey=(hidden)&appsecretkey=(hidden)&scope=oob");
  EXPECT_EQ(log_of(home_.path()), stdio_log_start + stdio_log_end);

  // Stopped in the reverse order of starting: the keyring goes before the bus it uses.
  keyring.stop();
  daemon.stop();
}

TEST_F(Tools, ASlowCallHoldsBackTheNextAnswer) {
  // The quote is delayed 300 ms while the ping could answer at once. The answers still arrive in
  // request order, so the slow call holds back the next answer.
  sandbox_.fault(brokerage_path::quote, {{"delay_ms", 300}, {"rsp_cd", "00000"}});
  ProcessOptions options;
  options.args = {"--stdio"};
  options.env = env();
  // Stdin stays open so both answers can be read first; closing it afterwards ends the session
  // with exit 0.
  options.close_input = false;
  Child lumivane(LUMIVANE_EXE, options);
  lumivane.write(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_quote","arguments":{"symbol":"005930"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
      "\n");
  const auto first = lumivane.read_line();
  const auto second = lumivane.read_line();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with(R"({"jsonrpc":"2.0","id":1,)")) << *first;
  EXPECT_EQ(*second, R"({"jsonrpc":"2.0","id":2,"result":{}})");
  lumivane.close_input();
  EXPECT_EQ(lumivane.wait(), 0);
}

}  // namespace
}  // namespace tevra::test
