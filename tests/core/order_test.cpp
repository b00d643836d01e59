// Real orders against brokerages that misbehave: each is sent at most once, its outcome is told
// plainly, and the journal holds what left and what came of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "core/broker_client.h"
#include "support/broker.h"
#include "support/fake_server.h"
#include "support/fault_capture.h"
#include "support/files.h"
#include "support/held_port.h"

namespace tevra {
namespace {

using std::chrono::milliseconds;
using test::CannedReply;
using test::FakeServer;
using test::Misbehaviour;
using test::SeenRequest;

// The fake brokerage answers requests on this path with the token reply and all others with the
// order reply. TokenFailuresSendNoOrder counts requests on it.
constexpr std::string_view k_token_path = "/oauth2/token";
// Taken from the endpoint definition, so the request counts follow whatever path the client
// actually posts cash orders to.
const std::string k_cash_path(endpoints::cash_order.path());
// Written compact with keys in sorted order, so the expected journal lines can splice it in
// verbatim as the "In" member. The quantity 3 is what the order-cap case compares against its cap
// of 2.
const std::string k_order_json = R"({"account":"1","quantity":3,"side":"buy","symbol":"005930"})";

// 2026-01-01T00:00:00.123Z
WallClock fixed_clock() {
  // Every journal entry gets this one instant, so expected lines can compare the "time" member
  // exactly.
  return [] { return std::chrono::system_clock::time_point(milliseconds(1767225600123)); };
}

// Builds the full text of an outcome-unknown error around a reason. The cases prefix it with the
// label of the underlying kind, such as "HTTP 오류: ".
std::string unknown(std::string_view reason) {
  return "주문 결과를 알 수 없습니다: 주문 요청이 증권사에 닿았을 수 있으나 완전한 응답을 받지 "
         "못했습니다(" +
         std::string(reason) +
         "). 같은 주문을 다시 보내기 전에 잔고나 증권사 주문내역에서 접수 여부를 먼저 확인하세요.";
}

// Builds the text of an order that never left, around the reason it was stopped. As with
// unknown(), callers add the kind's label in front.
std::string not_sent(std::string_view reason) {
  return "주문이 전송되지 않았습니다: 주문 요청이 증권사로 나가지 않았습니다(" +
         std::string(reason) + "). 이 주문은 접수되지 않았습니다.";
}

// The journal's lines with each entry id replaced by "ID", after checking that both lines of
// an entry carry the same one.
std::vector<std::string> journal_lines(const std::string& file) {
  std::vector<std::string> lines;
  // No file means no entries, so a test can expect an empty list after removing the journal.
  if (!std::filesystem::exists(file)) return lines;
  const std::string text = test::read_file(file);
  // Captures 16 hex digits, a dash and a decimal counter. TheJournalOnlyGrowsAndKeepsNoSecrets
  // checks that this counter counts up.
  const std::regex id_member(R"re("id":"([0-9a-f]{16}-[0-9]+)")re");
  std::string first_id;
  size_t start = 0;
  while (start < text.size()) {
    // A trailing newline ends the loop without adding an empty line: for "a\nb\n", start reaches
    // 4, the text's size.
    const size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(line, match, id_member)) {
      // The first id seen becomes the reference for every later line. A file must therefore hold
      // one entry at a time, which is why the tests remove the journal before each case.
      if (first_id.empty()) first_id = match[1];
      EXPECT_EQ(match[1], first_id);
    }
    // Each id is masked, so the expected lines need neither its hex prefix nor its counter.
    lines.push_back(std::regex_replace(line, id_member, R"("id":"ID")"));
    start = end + 1;
  }
  return lines;
}

// One fake server that gives the token reply to the token path and the order reply to every other
// request. The default token reply is a 200 carrying an access token. The lambda captures both
// replies by copy, so they outlive the constructor's arguments.
struct Brokerage {
  explicit Brokerage(CannedReply order_reply,
                     CannedReply token_reply = {200, R"({"access_token":"tok"})"})
      : server([=](const SeenRequest& request) {
          return request.path == k_token_path ? token_reply : order_reply;
        }) {}
  FakeServer server;
};

// Each test gets a fresh temporary folder for its journal. client() builds a BrokerClient with
// trading on, a journal stamped by the fixed clock, an HTTP client with the given limits and the
// credentials "key" and "secret".
class Orders : public ::testing::Test {
 protected:
  BrokerClient client(const std::string& url, HttpClientOptions limits = {},
                      const std::function<void(BrokerConfig&)>& adjust = {}) {
    BrokerConfig config;
    config.address.url = url;
    config.trading_enabled = true;
    // adjust runs after the defaults, so a case can turn trading off, set caps or refuse the
    // address.
    if (adjust) adjust(config);
    return BrokerClient(std::move(config),
                        std::make_shared<OrderJournal>(journal_file_, fixed_clock()),
                        std::make_unique<HttpClient>(limits), known_credentials({"key", "secret"}));
  }

  test::TempDir dir_;
  // The journal sits in a subfolder that does not exist yet.
  // AJournalThatCannotBeWrittenSendsNothing blocks that folder's path with a file.
  std::string journal_file_ = dir_.path() + "/Lumivane/orders.jsonl";
};

// Each case's reply goes to the order endpoint only; the token is always granted. The test checks
// that exactly one order request arrives, the error's text, kind and cause, and the journal's two
// lines. A 2xx with an error code and a 4xx are rejections without a cause. A 5xx, an unparsable
// body and transport faults are unknown outcomes, with the underlying kind as cause.
TEST_F(Orders, EachFaultGivesOneRequestAndItsOutcome) {
  struct Case {
    int line;
    CannedReply reply;
    std::string display;
    ErrorKind kind;                  // of a failure
    std::optional<ErrorKind> cause;  // of a failure
    std::string outcome;             // the journal's second line
    bool read_first = false;         // leaves a kept-alive connection in the pool
  };
  // Never compared: a case with an empty display skips the error checks.
  const ErrorKind accepted{};  // no failure, no kind
  // The first journal line, written before the request leaves. It is the same in every case
  // because the order, clock and tool are fixed.
  const std::string sending =
      R"({"In":)" + k_order_json +
      R"(,"id":"ID","time":"2026-01-01T00:00:00.123Z","tool":"place_order"})";
  // The shared tail of each outcome line: members come in sorted key order, so "time" is last.
  const std::string at = R"(,"time":"2026-01-01T00:00:00.123Z"})";
  const Case cases[] = {
      {__LINE__,
       {200, R"({"rsp_cd":"00000","rsp_msg":"ok","Out":{"OrdNo":"7"}})"},
       "",
       accepted,
       {},
       R"({"Out":{"OrdNo":"7"},"id":"ID","outcome":"accepted")" + at},
      {__LINE__,
       {200, R"({"rsp_cd":"00000","rsp_msg":"ok"})"},
       "",
       accepted,
       {},
       R"({"Out":null,"id":"ID","outcome":"accepted")" + at},
      {__LINE__,
       {200, R"({"rsp_cd":"40300","rsp_msg":"원주문번호 없음"})"},
       "Havik증권 오류 [40300]: 원주문번호 없음",
       ErrorKind::Api,
       {},
       R"({"id":"ID","message":"원주문번호 없음","outcome":"rejected","rsp_cd":"40300","status":200)" +
           at},
      {__LINE__,
       {400, "bad"},
       "HTTP 오류: HTTP 400 Bad Request: 요청 실패",
       ErrorKind::HttpStatus,
       {},
       R"({"id":"ID","message":"HTTP 400 Bad Request: 요청 실패","outcome":"rejected","status":400)" +
           at},
      // A gateway's 5xx does not say whether the order went through behind it.
      {__LINE__,
       {504, "gateway"},
       "HTTP 오류: " + unknown("HTTP 504 Gateway Timeout: 요청 실패"),
       ErrorKind::OrderOutcomeUnknown,
       ErrorKind::HttpStatus,
       R"({"id":"ID","outcome":"unknown","reason":"HTTP 504 Gateway Timeout: 요청 실패","status":504)" +
           at},
      {__LINE__,
       {200, "<html>"},
       "응답 파싱 실패: " + unknown("응답 형식 오류(JSON 파싱 실패)"),
       ErrorKind::OrderOutcomeUnknown,
       ErrorKind::Parse,
       R"j({"id":"ID","outcome":"unknown","reason":"응답 형식 오류(JSON 파싱 실패)","status":200)j" +
           at},
      {__LINE__,
       {.misbehaviour = Misbehaviour::Close},
       "HTTP 오류: " + unknown("Empty reply from server"),
       ErrorKind::OrderOutcomeUnknown,
       ErrorKind::Transport,
       R"({"id":"ID","outcome":"unknown","reason":"Empty reply from server")" + at},
      // The order travels on a connection of its own, so a brokerage that drops reused
      // connections answers it normally.
      {__LINE__,
       {.body = R"({"rsp_cd":"00000","Out":{"OrdNo":"8"}})",
        .misbehaviour = Misbehaviour::CloseIfReused},
       "",
       accepted,
       {},
       R"({"Out":{"OrdNo":"8"},"id":"ID","outcome":"accepted")" + at,
       true},
      {__LINE__,
       {.misbehaviour = Misbehaviour::Stall},
       "HTTP 오류: " + unknown("응답 시간 초과: 1초 안에 서버의 응답을 다 받지 못했습니다"),
       ErrorKind::OrderOutcomeUnknown,
       ErrorKind::Transport,
       R"({"id":"ID","outcome":"unknown","reason":"응답 시간 초과: 1초 안에 서버의 응답을 다 받지 못했습니다")" +
           at},
      {__LINE__,
       {.misbehaviour = Misbehaviour::EndlessBody},
       "HTTP 오류: " + unknown("응답이 너무 큽니다: 1 MiB를 넘어 받기를 중단했습니다"),
       ErrorKind::OrderOutcomeUnknown,
       ErrorKind::Transport,
       R"({"id":"ID","outcome":"unknown","reason":"응답이 너무 큽니다: 1 MiB를 넘어 받기를 중단했습니다")" +
           at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case starts with no journal, a new server and a new client, so the counts and ids do
    // not carry over.
    std::filesystem::remove(journal_file_);
    Brokerage brokerage(c.reply);
    BrokerClient orders = client(brokerage.server.url(),
                                 {.overall_limit = milliseconds(1000), .max_body_bytes = 1 << 20});
    if (c.read_first) {
      // This balance query also fetches the token and leaves its connection in the pool. With
      // CloseIfReused only a reused connection is dropped, so an accepted order shows that it did
      // not reuse that connection.
      ASSERT_TRUE(orders.stock_balance("1"));
    }
    const auto placed = test::place_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
    // One request in every case, failures included: no fault leads to a second send.
    EXPECT_EQ(brokerage.server.count(k_cash_path), 1u);
    if (c.display.empty()) {
      EXPECT_TRUE(placed) << placed.error().display();
    } else {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error().display(), c.display);
      EXPECT_EQ(placed.error().kind(), c.kind);
      EXPECT_EQ(placed.error().cause(), c.cause);
    }
    // Whatever the outcome, the journal holds exactly the sending line and one outcome line.
    EXPECT_EQ(journal_lines(journal_file_), (std::vector<std::string>{sending, c.outcome}));
  }
}

// An order is spent by its first send: sending it again, as a copy of the job that holds it
// would, panics before the journal or the brokerage sees anything.
TEST_F(Orders, ASpentOrderPanicsBeforeItIsSentAgain) {
  Brokerage brokerage({200, R"({"rsp_cd":"00000","Out":{"OrdNo":"7"}})"});
  BrokerClient orders = client(brokerage.server.url());
  // In real mode a PreparedOrder is expected; std::get throws if the variant holds another
  // alternative.
  auto started = orders.prepare_order(OrderType::Cash, Json::parse(k_order_json), OrderMode::Real);
  ASSERT_TRUE(started);
  // A reference, so the second send below moves from the same object the first send already
  // consumed.
  PreparedOrder& order = std::get<PreparedOrder>(*started);
  ASSERT_TRUE(orders.send_order(std::move(order), Caller{}));
  // Collects fault reports while alive; the second send raises FaultUnwind, which EXPECT_THROW
  // catches.
  FaultCapture faults;
  EXPECT_THROW((void)orders.send_order(std::move(order), Caller{}), FaultUnwind);
  ASSERT_EQ(faults.reports().size(), 1u);
  EXPECT_TRUE(faults.reports()[0].ends_with(":\nan order sent again, or after it was handed on"))
      << faults.reports()[0];
  // One request and one entry of two lines: the second send stopped before both the brokerage and
  // the journal.
  EXPECT_EQ(brokerage.server.count(k_cash_path), 1u);
  EXPECT_EQ(journal_lines(journal_file_).size(), 2u);
}

TEST_F(Orders, ResetMidBodyIsAnUnknownOutcome) {
  Brokerage brokerage({.misbehaviour = Misbehaviour::ResetMidBody});
  BrokerClient orders = client(brokerage.server.url());
  // The server resets the connection partway through the response body. Only the prefix of the
  // text and the start of the outcome line are checked, not the transport's own reason.
  const auto placed = test::cancel_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
  EXPECT_EQ(brokerage.server.count(std::string(endpoints::cancel_order.path())), 1u);
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.error().display().starts_with("HTTP 오류: 주문 결과를 알 수 없습니다: "))
      << placed.error().display();
  EXPECT_EQ(placed.error().kind(), ErrorKind::OrderOutcomeUnknown);
  EXPECT_EQ(placed.error().cause(), ErrorKind::Transport);
  const auto lines = journal_lines(journal_file_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(R"("tool":"cancel_order"})")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"id":"ID","outcome":"unknown","reason":")")) << lines[1];
}

// Nothing answers at the held port, so the token request is the first to fail. The order is then
// journaled as a single line that combines its "In" member with a not_sent outcome, instead of the
// usual two lines.
TEST_F(Orders, AnOrderThatNeverLeftSaysSo) {
  test::HeldPort refused;
  BrokerClient orders = client(refused.url());
  const auto placed = test::revise_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
  ASSERT_FALSE(placed);
  const std::string display = placed.error().display();
  EXPECT_TRUE(
      display.starts_with("HTTP 오류: 주문이 전송되지 않았습니다: 주문 요청이 증권사로 "
                          "나가지 않았습니다(접근 토큰을 받지 못했습니다: "))
      << display;
  EXPECT_TRUE(display.ends_with("). 이 주문은 접수되지 않았습니다.")) << display;
  EXPECT_EQ(placed.error().kind(), ErrorKind::OrderNotSent);
  EXPECT_EQ(placed.error().cause(), ErrorKind::Transport);
  // The token request failed first: the order was not sent, and its one line says why.
  const auto lines = journal_lines(journal_file_);
  ASSERT_EQ(lines.size(), 1u);
  // The reason is the caller's display text, verbatim.
  EXPECT_EQ(lines[0], R"({"In":)" + k_order_json + R"(,"id":"ID","outcome":"not_sent","reason":")" +
                          display +
                          R"(","time":"2026-01-01T00:00:00.123Z","tool":"revise_order"})");
}

TEST_F(Orders, AnOrderWhoseConnectionCannotBeMadeNeverLeft) {
  // Held by pointer so the server can be destroyed halfway through the test.
  auto brokerage = std::make_unique<Brokerage>(CannedReply{200, R"({"rsp_cd":"00000"})"});
  BrokerClient orders = client(brokerage->server.url());
  ASSERT_TRUE(orders.stock_balance("1"));  // the token is cached now
  brokerage.reset();                       // and nobody listens any more
  // With the token cached, the order needs no token request; only its own connection fails. Its
  // sending line is already written, so the journal ends with two lines, the second not_sent.
  const auto placed = test::place_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
  ASSERT_FALSE(placed);
  const std::string display = placed.error().display();
  EXPECT_TRUE(
      display.starts_with("HTTP 오류: 주문이 전송되지 않았습니다: 주문 요청이 증권사로 "
                          "나가지 않았습니다("))
      << display;
  EXPECT_EQ(placed.error().kind(), ErrorKind::OrderNotSent);
  EXPECT_EQ(placed.error().cause(), ErrorKind::Transport);
  const auto lines = journal_lines(journal_file_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with(R"({"id":"ID","outcome":"not_sent","reason":")")) << lines[1];
}

// Only the token reply misbehaves. Transport faults on the token give OrderNotSent, while a 401
// gives an Auth error with its own text. In every case exactly one token request is made and no
// order request.
TEST_F(Orders, TokenFailuresSendNoOrder) {
  struct Case {
    int line;
    CannedReply token;
    std::string display;
    ErrorKind kind;
  };
  const Case cases[] = {
      {__LINE__,
       {.misbehaviour = Misbehaviour::Close},
       "HTTP 오류: " + not_sent("접근 토큰을 받지 못했습니다: Empty reply from server"),
       ErrorKind::OrderNotSent},
      {__LINE__,
       {.misbehaviour = Misbehaviour::Stall},
       "HTTP 오류: " + not_sent("접근 토큰을 받지 못했습니다: 응답 시간 초과: 0.5초 안에 서버의 "
                                "응답을 다 받지 못했습니다"),
       ErrorKind::OrderNotSent},
      {__LINE__, {401, "no"}, "인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)", ErrorKind::Auth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Brokerage brokerage({200, R"({"rsp_cd":"00000"})"}, c.token);
    // The Stall case's reason names this 500 ms limit as "0.5초".
    BrokerClient orders = client(brokerage.server.url(), {.overall_limit = milliseconds(500)});
    const auto placed = test::place_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().display(), c.display);
    EXPECT_EQ(placed.error().kind(), c.kind);
    EXPECT_EQ(brokerage.server.count(std::string(k_token_path)), 1u);
    EXPECT_EQ(brokerage.server.count(k_cash_path), 0u);
    const auto lines = journal_lines(journal_file_);
    ASSERT_EQ(lines.size(), 1u);
    // Checked with ends_with because the "In" member comes first; the reason is again the caller's
    // display text.
    EXPECT_TRUE(lines[0].ends_with(R"(,"id":"ID","outcome":"not_sent","reason":")" + c.display +
                                   R"(","time":"2026-01-01T00:00:00.123Z","tool":"place_order"})"))
        << lines[0];
    // Cleared after the case, since the next case expects a single line and journal_lines expects
    // a single id.
    std::filesystem::remove(journal_file_);
  }
}

TEST_F(Orders, AJournalThatCannotBeWrittenSendsNothing) {
  // A file stands where the journal's folder should be, so the journal cannot be created. The
  // order is refused with the OrderJournal kind, its text names the journal path, and no order
  // request is sent.
  test::write_file(dir_.path() + "/Lumivane", "a file where the folder should be");
  Brokerage brokerage({200, R"({"rsp_cd":"00000"})"});
  BrokerClient orders = client(brokerage.server.url());
  const auto placed = test::place_cash_order(orders, Json::parse(k_order_json), OrderMode::Real);
  ASSERT_FALSE(placed);
  const std::string display = placed.error().display();
  EXPECT_TRUE(display.starts_with("주문 기록 실패: 주문 기록(" + journal_file_ +
                                  ")을 남길 수 없어 주문을 보내지 않았습니다: "))
      << display;
  EXPECT_EQ(placed.error().kind(), ErrorKind::OrderJournal);
  EXPECT_EQ(brokerage.server.count(k_cash_path), 0u);
}

// Three calls are made, but the dry run writes nothing, so two real orders give four lines. The
// credentials, the token "tok" and header words must not appear anywhere in the file. A non-ASCII
// memo must survive unescaped in the "In" member.
TEST_F(Orders, TheJournalOnlyGrowsAndKeepsNoSecrets) {
  Brokerage brokerage({200, R"({"rsp_cd":"00000","Out":{"OrdNo":"1"}})"});
  BrokerClient orders = client(brokerage.server.url());
  const Json order = Json::parse(R"({"account":"1","memo":"키움","quantity":1,"side":"sell"})");
  ASSERT_TRUE(test::place_cash_order(orders, order, OrderMode::Real));
  ASSERT_TRUE(
      test::revise_cash_order(orders, order, OrderMode::DryRun));  // a dry run is not journaled
  ASSERT_TRUE(test::cancel_cash_order(orders, order, OrderMode::Real));
  const std::string text = test::read_file(journal_file_);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  for (const std::string_view secret : {"key", "secret", "tok", "Bearer", "authorization"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // Entries of one process count up; both lines of an entry share its id.
  const std::regex id(R"re("id":"[0-9a-f]{16}-([0-9]+)")re");
  std::vector<std::string> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator();
       ++it) {
    numbers.push_back((*it)[1]);
  }
  // Each entry's two lines share a counter value, and the dry run takes no number: had it taken
  // one, the cancel would carry 3.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "1", "2", "2"}));
  EXPECT_NE(text.find(R"("In":{"account":"1","memo":"키움","quantity":1,"side":"sell"})"),
            std::string::npos);
}

// Every real order that is stopped before it leaves has one line that says why; dry runs have none.
TEST_F(Orders, EveryOrderStoppedBeforeSendingIsOnRecord) {
  using Adjust = std::function<void(BrokerConfig&)>;
  // Each case shows a different guard stopping the last call before it leaves. The default
  // configuration reaches a rate limit on the fourth cancel, after three successful ones. A dry
  // run with trading off succeeds and journals nothing.
  struct Case {
    int line;
    Adjust adjust;
    std::string tool;
    OrderMode mode;
    int calls;            // the last one is the one on record
    std::string display;  // of the last call; empty: it succeeded
    ErrorKind kind = {};  // of the last call's failure
  };
  const std::string guard =
      "주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 허용)";
  const Case cases[] = {
      {__LINE__, [](BrokerConfig& c) { c.trading_enabled = false; }, "place_order", OrderMode::Real,
       1, guard, ErrorKind::TradingDisabled},
      {__LINE__,
       [](BrokerConfig& c) {
         // A quantity cap of 2, below the order's quantity of 3.
         c.order_caps.max_quantity = {true, 2};
       },
       "place_order", OrderMode::Real, 1,
       "주문 한도 차단: 주문 수량 3: TEVRA_MAX_ORDER_QTY=2 한도를 넘습니다", ErrorKind::OrderCap},
      {__LINE__, [](BrokerConfig& c) { c.address.refusal = "주소 거부"; }, "cancel_order",
       OrderMode::Real, 1, "HTTP 오류: 주소 거부", ErrorKind::AddressRefused},
      {__LINE__,
       {},
       "cancel_order",
       OrderMode::Real,
       4,
       "레이트리밋 초과: order_cancel TR 레이트리밋(서버 스로틀). 잠시 후 재시도",
       ErrorKind::RateLimit},
      {__LINE__, [](BrokerConfig& c) { c.trading_enabled = false; }, "place_order",
       OrderMode::DryRun, 1, ""},
  };
  // One server serves every case; only the client's configuration differs between them.
  Brokerage brokerage({200, R"({"rsp_cd":"00000"})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(journal_file_);
    BrokerClient orders = client(brokerage.server.url(), {}, c.adjust);
    const Json order = Json::parse(k_order_json);
    const auto call = [&] {
      return c.tool == "place_order" ? test::place_cash_order(orders, order, c.mode)
                                     : test::cancel_cash_order(orders, order, c.mode);
    };
    // The earlier calls must succeed; each real one leaves two journal lines.
    for (int i = 1; i < c.calls; ++i) ASSERT_TRUE(call());
    // Cleared, so only the last call's entry remains to be checked.
    std::filesystem::remove(journal_file_);
    const auto last = call();
    if (c.display.empty()) {
      EXPECT_TRUE(last);
      EXPECT_TRUE(journal_lines(journal_file_).empty());
      continue;
    }
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().display(), c.display);
    EXPECT_EQ(last.error().kind(), c.kind);
    const auto lines = journal_lines(journal_file_);
    ASSERT_EQ(lines.size(), 1u);
    // A stopped order has one line: its input, id, not_sent outcome, the display as reason, the
    // time and the tool.
    EXPECT_EQ(lines[0], R"({"In":)" + k_order_json +
                            R"(,"id":"ID","outcome":"not_sent","reason":")" + c.display +
                            R"(","time":"2026-01-01T00:00:00.123Z","tool":")" + c.tool + R"("})");
  }
}

}  // namespace
}  // namespace tevra
