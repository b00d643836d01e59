/*
 * Tests BrokerClient against a FakeServer that plays the brokerage. It covers the token form and
 * request headers, the wording and kind of each failure, and continuation paging. It also covers
 * token sharing and reuse, the per-key throttle, the order guard, caps and dry runs, multi_price
 * input checks, and the base address read from the environment. Executor subclasses BrokerClient
 * only to reach execute, and compile-time concepts pin which endpoint types execute accepts.
 * Clocks are injected, so throttle timing never depends on real time.
 */
#include "core/broker_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/events.h"
#include "support/broker.h"
#include "support/fake_server.h"
#include "support/held_port.h"

namespace tevra {
namespace {

using test::CannedReply;
using test::FakeServer;
using test::Misbehaviour;
using test::SeenRequest;
using test::Trading;

// The token endpoint path. Every fake here routes requests by comparing against it.
constexpr const char* k_token_path = "/oauth2/token";
// Held as a std::string so it compares directly with SeenRequest::path and server.count.
const std::string k_price_path(endpoints::current_price.path());

CannedReply ok_token(const SeenRequest&) {
  // An expires_in of 86400 seconds keeps the token cached for the rest of a test.
  return {200, R"({"access_token":"tok","expires_in":86400})"};
}

CannedReply ok_out(std::string out) {
  // Wraps `out` in a success envelope (rsp_cd "00000") under "Out". The text is spliced in raw, so
  // it must itself be valid JSON.
  return {200, R"({"rsp_cd":"00000","rsp_msg":"ok","Out":)" + out + "}"};
}

// A brokerage whose token endpoint succeeds and whose API answers with `api`.
FakeServer brokerage(std::function<CannedReply(const SeenRequest&)> api) {
  return FakeServer([api](const SeenRequest& request) {
    return request.path == k_token_path ? ok_token(request) : api(request);
  });
}

// A clock that moves one second each time it is read, so throttle buckets refill between calls.
Clock ticking_clock() {
  // Shared, so every copy of the clock advances the same instant.
  auto now = std::make_shared<Instant>();
  // Each read adds a second before returning: reads give start+1 s, start+2 s, start+3 s.
  return [now] { return *now += std::chrono::seconds(1); };
}

BrokerClient client_for(const FakeServer& server, Trading trading = Trading::Disabled,
                        Clock clock = steady_now, Credentials credentials = {"key", "secret"}) {
  // The trailing "//" checks that extra slashes on the base address never reach request paths,
  // which are expected as "/oauth2/token" and the like.
  return test::broker_client(server.url() + "//", std::make_unique<HttpClient>(),
                             std::move(credentials), trading, std::move(clock));
}

// The request executor on its own: the throttle and the token on buckets of the tests' own.
class Executor : public BrokerClient {
 public:
  // Built straight from a config with no order journal, so HttpClientOptions such as an overall
  // time limit can be passed in.
  Executor(std::string url, HttpClientOptions limits = {}, Clock clock = steady_now)
      : BrokerClient(test::broker_config(std::move(url)), OrderJournal::none(),
                     std::make_unique<HttpClient>(limits), known_credentials({"key", "secret"}),
                     std::move(clock)) {}
  using BrokerClient::execute;
};

// Only reads reach the request executor, and only through this seam: an order endpoint is a
// type of its own, which no read takes and which is no read endpoint.
template <typename Endpoint>
concept Executable = requires(Executor& executor, const Endpoint& endpoint) {
  // Holds only if execute accepts this endpoint type together with a JSON body.
  executor.execute(endpoint, Json::object());
};
// Checked at compile time: a ReadEndpoint is accepted, an OrderEndpoint is not, and no implicit
// conversion turns one into the other.
static_assert(Executable<ReadEndpoint>);
static_assert(!Executable<OrderEndpoint>);
static_assert(!std::is_convertible_v<OrderEndpoint, ReadEndpoint>);
// Outside the tests the executor is no part of the client's interface.
template <typename Client>
concept ExecutesReads = requires(Client& client) {
  client.execute(endpoints::current_price, Json::object());
};
static_assert(ExecutesReads<Executor>);
// BrokerClient itself offers no execute; only Executor's using-declaration makes it callable.
static_assert(!ExecutesReads<BrokerClient>);

// Endpoints for buckets of the tests' own ("" would be every other key's).
constexpr ReadEndpoint k_own_buckets[] = {
    {"k0", "/p"}, {"k1", "/p"}, {"k2", "/p"}, {"k3", "/p"}, {"k4", "/p"},
    {"k5", "/p"}, {"k6", "/p"}, {"k7", "/p"}, {"k8", "/p"}, {"k9", "/p"},
};
constexpr ReadEndpoint k_token_bucket{"oauth_token", "/p"};  // a bucket of one
// Four distinct keys, so each call in the hung-token test draws from a bucket no other call has
// used.
constexpr ReadEndpoint k_first{"first", "/p"}, k_second{"second", "/p"}, k_third{"third", "/p"},
    k_fourth{"fourth", "/p"};

TEST(BrokerClient, SendsTheTokenFormThenTheTransactionWithItsHeaders) {
  FakeServer server = brokerage([](const SeenRequest&) {
    return ok_out(R"({"Iscd1":"N-005930","Hname":"한빛전자","Prpr":"70,000"})");
  });
  // The space in the key and the '&' in the secret check form encoding: they become '+' and %26 in
  // the token body.
  BrokerClient client = client_for(server, Trading::Disabled, steady_now, {"my key", "s&cret"});
  // Surrounding spaces are trimmed, and market NJ sends "N-005930" in InputIscd1. The returned
  // quote still carries the plain code.
  const auto quote = client.current_price(" 005930 ", Market::NJ);
  ASSERT_TRUE(quote) << quote.error().display();
  EXPECT_EQ(quote->symbol, "005930");
  // The price text "70,000" is read with its thousands separator dropped.
  EXPECT_EQ(quote->price, 70000.0);

  const auto requests = server.requests();
  // One token request, then the quote request.
  ASSERT_EQ(requests.size(), 2u);
  const SeenRequest& token = requests[0];
  EXPECT_EQ(token.method, "POST");
  EXPECT_EQ(token.path, "/oauth2/token");
  EXPECT_EQ(token.body,
            "grant_type=client_credentials&appkey=my+key&appsecretkey=s%26cret&scope=oob");
  EXPECT_EQ(token.header("Content-Type"), "application/x-www-form-urlencoded");
  // No bearer header on the token request, since no token exists yet.
  EXPECT_FALSE(token.has_header("Authorization"));

  const SeenRequest& api = requests[1];
  EXPECT_EQ(api.path, k_price_path);
  EXPECT_EQ(api.body, R"({"In":{"InputCondMrktDivCode":"NJ","InputIscd1":"N-005930"}})");
  EXPECT_EQ(api.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(api.header("authorization"), "Bearer tok");
  // A first page goes out with cont_yn "N" and no cont_key.
  EXPECT_EQ(api.header("cont_yn"), "N");
  EXPECT_FALSE(api.has_header("cont_key"));
  EXPECT_FALSE(api.has_header("User-Agent"));

  // The cached token serves the next request.
  ASSERT_TRUE(client.order_book("005930", Market::J));
  // order_book reused the token from the first call instead of fetching again.
  EXPECT_EQ(server.count(k_token_path), 1u);
}

TEST(BrokerClient, EveryFailureKeepsItsWords) {
  struct Case {
    int line;
    CannedReply token;
    CannedReply api;
    std::string_view display;
    ErrorKind kind;
  };
  const CannedReply good_token{200, R"({"access_token":"tok"})"};
  // Token failures stop before any API call, so those rows leave `api` default. An HTTP error
  // status wins over the body even when rsp_cd says success (500 with "00000"). A numeric rsp_cd
  // shows as an empty code. A body with no rsp_cd, or one that is not an object, gets the default
  // message.
  const Case cases[] = {
      {__LINE__,
       {401, "denied"},
       {},
       "인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)",
       ErrorKind::Auth},
      {__LINE__,
       {200, R"({"access_token":""})"},
       {},
       "인증 오류: 빈 access_token",
       ErrorKind::Auth},
      {__LINE__,
       {200, R"({"access_token":"t","expires_in":"3600"})"},
       {},
       "응답 파싱 실패: 토큰 응답 파싱 실패: `expires_in`: invalid type: string, expected u64",
       ErrorKind::Parse},
      {__LINE__,
       good_token,
       {503, R"({"rsp_cd":"1","rsp_msg":"x"})"},
       "HTTP 오류: HTTP 503 Service Unavailable: 요청 실패",
       ErrorKind::HttpStatus},
      {__LINE__,
       good_token,
       {500, R"({"rsp_cd":"00000"})"},
       "HTTP 오류: HTTP 500 Internal Server Error: 요청 실패",
       ErrorKind::HttpStatus},
      {__LINE__,
       good_token,
       {200, "<html>"},
       "응답 파싱 실패: 응답 형식 오류(JSON 파싱 실패)",
       ErrorKind::Parse},
      {__LINE__,
       good_token,
       {200, R"({"rsp_cd":"00001","rsp_msg":"조회 불가"})"},
       "Havik증권 오류 [00001]: 조회 불가",
       ErrorKind::Api},
      {__LINE__,
       good_token,
       {200, R"({"rsp_cd":0,"rsp_msg":"숫자 코드"})"},
       "Havik증권 오류 []: 숫자 코드",
       ErrorKind::Api},
      {__LINE__,
       good_token,
       {200, R"({"Out":{}})"},
       "Havik증권 오류 []: 알 수 없는 오류",
       ErrorKind::Api},
      {__LINE__,
       good_token,
       {200, R"([1,2])"},
       "Havik증권 오류 []: 알 수 없는 오류",
       ErrorKind::Api},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh server and client per row, so no cached token or throttle state carries between
    // rows.
    FakeServer server(
        [&](const SeenRequest& request) { return request.path == k_token_path ? c.token : c.api; });
    BrokerClient client = client_for(server);
    const auto out = client.stock_balance("123");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), c.display);
    EXPECT_EQ(out.error().kind(), c.kind);
    // None of these errors carries an underlying cause.
    EXPECT_EQ(out.error().cause(), std::nullopt);
  }
}

TEST(BrokerClient, UnreachableBrokerageIsAnHttpError) {
  test::HeldPort refused;
  BrokerClient client =
      test::broker_client(refused.url(), std::make_unique<HttpClient>(), {"k", "s"});
  const auto out = client.stock_balance("1");
  ASSERT_FALSE(out);
  // A failed connection is a Transport error, yet its display still uses the HTTP error prefix.
  EXPECT_EQ(out.error().kind(), ErrorKind::Transport);
  EXPECT_TRUE(out.error().display().starts_with("HTTP 오류: ")) << out.error().display();
}

TEST(BrokerClient, DebugEventsForStatusAndUnreadableBodies) {
  std::vector<std::string> events;
  // Flattens each event to target|message|name=value..., so a whole event compares as one string.
  set_event_recipient([&](const Event& event) {
    std::string line = std::string(event.target) + "|" + std::string(event.message);
    for (const auto& [name, value] : event.fields) line += "|" + std::string(name) + "=" + value;
    events.push_back(line);
  });
  int calls = 0;
  FakeServer server = brokerage([&](const SeenRequest&) {
    // The first API call gets 503 and the second a non-JSON 200. Each should emit exactly one
    // debug event.
    return ++calls == 1 ? CannedReply{503, "busy"} : CannedReply{200, "not json"};
  });
  // ticking_clock lets the second stock_balance call get past the throttle.
  BrokerClient client = client_for(server, Trading::Disabled, ticking_clock());
  EXPECT_FALSE(client.stock_balance("1"));
  EXPECT_FALSE(client.stock_balance("1"));
  // Cleared before the assertions, so a failing ASSERT cannot leave the recipient pointing at this
  // test's local vector.
  set_event_recipient(nullptr);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            "tevra_core::client|Havik증권 HTTP 오류 응답|status=503 Service Unavailable|body=busy");
  // Only the prefix and the trailing body are pinned, not the parser's own error text.
  EXPECT_TRUE(events[1].starts_with("tevra_core::client|Havik증권 응답 파싱 실패|error="))
      << events[1];
  EXPECT_TRUE(events[1].ends_with("|body=not json")) << events[1];
}

TEST(BrokerClient, ContinuationHeadersAndPages) {
  struct Case {
    int line;
    std::vector<std::string> cont_yn;  // of the page answers; empty text: header absent
    std::vector<std::string> cont_key;
    int rows_per_page;
    uint32_t count;
    size_t requests;
    size_t records;
  };
  // Row 1: two 60-row pages are cut to count 100. A "Y" without a key, or a key without "Y", stops
  // after one page. "YES" stops, while lowercase "y" continues. At 100 rows per page, count 5000
  // ends at 20 requests (2000 records). Count 0 still sends one request and returns nothing.
  const Case cases[] = {
      {__LINE__, {"Y", "Y"}, {"k1", "k2"}, 60, 100, 2, 100},
      {__LINE__, {"Y"}, {""}, 60, 100, 1, 60},      // more, but no key: stop
      {__LINE__, {"N"}, {"k1"}, 60, 100, 1, 60},    // a key without more is ignored
      {__LINE__, {"YES"}, {"k1"}, 60, 100, 1, 60},  // only one letter counts
      {__LINE__, {"y", "N"}, {"k1", ""}, 60, 500, 2, 120},
      {__LINE__, {"Y"}, {"k"}, 100, 5000, 20, 2000},  // never a 21st request
      {__LINE__, {"Y"}, {"k"}, 10, 0, 1, 0},          // count 0 still asks once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::atomic<int> page{0};
    FakeServer server = brokerage([&](const SeenRequest&) {
      // Pages past the listed entries repeat the last entry, so a one-entry "Y"/"k" row keeps
      // offering more.
      const size_t i = std::min<size_t>(static_cast<size_t>(page++), c.cont_yn.size() - 1);
      Json rows = Json::array();
      // Each row is a bar whose Prpr is its index within the page.
      for (int r = 0; r < c.rows_per_page; ++r) rows.push_back({{"Date", "d"}, {"Prpr", r}});
      CannedReply reply = ok_out(rows.dump());
      if (!c.cont_yn[i].empty()) reply.headers.emplace_back("cont_yn", c.cont_yn[i]);
      if (!c.cont_key[i].empty()) reply.headers.emplace_back("cont_key", c.cont_key[i]);
      return reply;
    });
    BrokerClient client = client_for(server, Trading::Disabled, ticking_clock());
    ChartRequest request{"005930", Market::J, ChartPeriod::Day, c.count, "20260101", std::nullopt};
    const auto bars = client.chart_bars(request);
    ASSERT_TRUE(bars) << bars.error().display();
    EXPECT_EQ(bars->size(), c.records);
    const auto requests = server.requests();
    // requests[0] is the token request, so the first page is requests[1].
    ASSERT_EQ(requests.size(), c.requests + 1);  // and the token
    EXPECT_EQ(requests[1].path, "/api/v1/quote/kr-chart/day");
    EXPECT_EQ(
        requests[1].body,
        R"({"In":{"InputCnt":)" + std::to_string(c.count) +
            R"(,"InputCondMrktDivCode":"J","InputIscd1":"005930","InputStartDt":"20260101"}})");
    EXPECT_EQ(requests[1].header("cont_yn"), "N");
    if (c.requests > 1) {
      EXPECT_EQ(requests[2].header("cont_yn"), "Y");
      EXPECT_EQ(requests[2].header("cont_key"), c.cont_key[0]);
      // A continuation page repeats the first body unchanged; only the headers advance.
      EXPECT_EQ(requests[2].body, requests[1].body);
    }
  }
}

TEST(BrokerClient, TenConcurrentFirstCallsMakeOneTokenRequest) {
  std::atomic<int> started{0};
  FakeServer server([&](const SeenRequest& request) {
    if (request.path == k_token_path) {
      // The token answer waits until every caller is on its way, so that they overlap.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (started < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      return ok_token(request);
    }
    return ok_out("{}");
  });
  // Executor on the real steady clock; the threads still pass the throttle because each uses its
  // own key.
  Executor client(server.url());
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (const ReadEndpoint& endpoint : k_own_buckets) {
    threads.emplace_back([&] {
      ++started;
      // Keys of their own, so that no bucket refuses.
      if (client.execute(endpoint, Json::object())) ++succeeded;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded, 10);
  // All ten calls shared a single token fetch instead of each fetching its own.
  EXPECT_EQ(server.count(k_token_path), 1u);
  EXPECT_EQ(server.count("/p"), 10u);
}

TEST(BrokerClient, ShortLivedTokensServeOnlyTheirOwnRequest) {
  FakeServer server([](const SeenRequest& request) {
    if (request.path == k_token_path)
      return CannedReply{200, R"({"access_token":"t","expires_in":299})"};
    return ok_out("{}");
  });
  BrokerClient client = client_for(server, Trading::Disabled, ticking_clock());
  ASSERT_TRUE(client.stock_balance("1"));
  ASSERT_TRUE(client.stock_balance("1"));
  EXPECT_EQ(server.count(k_token_path), 2u);
}

TEST(BrokerClient, ThrottleRefusalSendsNothingAndFetchesNoToken) {
  FakeServer server([](const SeenRequest& request) {
    return request.path == k_token_path ? CannedReply{401, ""} : ok_out("{}");
  });
  Executor client(server.url());
  // "oauth_token" has a bucket of one: the first attempt fails at the token, the second is refused.
  EXPECT_EQ(client.execute(k_token_bucket, {}).error().display(),
            "인증 오류: 토큰 발급 실패(HTTP 401 Unauthorized)");
  // The second call is refused by the throttle before any token fetch, though no token is cached.
  EXPECT_EQ(client.execute(k_token_bucket, {}).error().display(),
            "레이트리밋 초과: oauth_token TR 레이트리밋(서버 스로틀). 잠시 후 재시도");
  // The one request is the failed token fetch from the first call; the refused call sent nothing.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(BrokerClient, OrdersAreGuardedAndTravelUnchanged) {
  FakeServer server = brokerage([](const SeenRequest&) { return ok_out(R"({"OrdNo":"1"})"); });
  // Unknown fields and an inner "dry_run" field travel untouched and do not change the mode.
  const Json order = Json::parse(R"({"account":"1","side":"hold","extra":[1],"dry_run":false})");

  BrokerClient disabled = client_for(server, Trading::Disabled);
  // Real mode with trading disabled is blocked before anything is sent.
  EXPECT_EQ(test::place_cash_order(disabled, order, OrderMode::Real).error().display(),
            "주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 "
            "허용)");
  // A dry run returns what would be sent, with keys sorted. Placing adds a note; cancelling does
  // not.
  EXPECT_EQ(
      to_compact(*test::place_cash_order(disabled, order, OrderMode::DryRun)),
      R"({"dry_run":true,"note":"드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + )"
      R"(TEVRA_ENABLE_TRADING=true 필요","would_send":{"account":"1","dry_run":false,"extra":[1],)"
      R"("side":"hold"}})");
  EXPECT_EQ(
      to_compact(*test::cancel_cash_order(disabled, order, OrderMode::DryRun)),
      R"({"dry_run":true,"would_send":{"account":"1","dry_run":false,"extra":[1],"side":"hold"}})");
  // Neither blocked calls nor dry runs reached the server, not even for a token.
  EXPECT_TRUE(server.requests().empty());

  BrokerClient enabled = client_for(server, Trading::Enabled);
  const auto placed = test::revise_cash_order(enabled, order, OrderMode::Real);
  ASSERT_TRUE(placed);
  EXPECT_EQ(to_compact(*placed), R"({"OrdNo":"1"})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/v1/trading/kr-stock/order/revise");
  // The order goes out wrapped under "In", exactly as given.
  EXPECT_EQ(requests[1].body,
            R"({"In":{"account":"1","dry_run":false,"extra":[1],"side":"hold"}})");
}

TEST(BrokerClient, MultiPriceChecksTheListBeforeAnyRequest) {
  FakeServer server =
      brokerage([](const SeenRequest&) { return ok_out(R"([{"Iscd1":"005930"}])"); });
  BrokerClient client = client_for(server);
  // 51 entries with a blank at index 3: the limit of 50 is checked before the blank code.
  std::vector<std::string> many(51, "005930");
  many[3] = " ";
  EXPECT_EQ(client.multi_price(many, Market::J).error().display(),
            "잘못된 입력: 멀티현재가는 최대 50종목");
  // With 50 entries left, the blank at index 3 is what fails.
  many.pop_back();
  EXPECT_EQ(client.multi_price(many, Market::J).error().display(),
            "잘못된 입력: 종목코드가 비어있음");
  EXPECT_EQ(client.multi_price({}, Market::J).error().display(),
            "잘못된 입력: 종목 목록이 비어있음");
  // No rejected list sent anything, not even a token request.
  EXPECT_TRUE(server.requests().empty());

  ASSERT_TRUE(client.multi_price({"005930", "000660"}, Market::J));
  // Codes are joined with commas into one InputIscd1 value.
  EXPECT_EQ(server.requests().back().body,
            R"({"In":{"InputCondMrktDivCode":"J","InputIscd1":"005930,000660"}})");
}

TEST(BrokerClient, AHungTokenRequestEndsEveryCallWaitingForItAtOnce) {
  std::atomic<int> token_requests{0};
  FakeServer server([&](const SeenRequest& request) {
    if (request.path != k_token_path) return ok_out("{}");
    // The first token fetch stalls, so only the overall limit ends it. Any later fetch answers
    // normally.
    if (token_requests++ == 0) return CannedReply{.misbehaviour = Misbehaviour::Stall};
    return ok_token(request);
  });
  // A 1000 ms overall limit, which the timeout text below shows as one second.
  Executor client(server.url(), {.overall_limit = std::chrono::milliseconds(1000)},
                  ticking_clock());
  // Callers that come while the fetch hangs share its failure instead of each trying in turn.
  const auto after_first_fetch_began = [&](const ReadEndpoint& endpoint) {
    // Each helper waits until the first fetch has reached the server, then calls on its own key so
    // the throttle stays out of the way.
    return std::async(std::launch::async, [&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (token_requests == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      return client.execute(endpoint, Json::object());
    });
  };
  auto second = after_first_fetch_began(k_second);
  auto third = after_first_fetch_began(k_third);
  // Runs on this thread and starts the token fetch that stalls.
  const auto first = client.execute(k_first, Json::object());
  const std::string timeout =
      "HTTP 오류: 응답 시간 초과: 1초 안에 서버의 응답을 다 받지 못했습니다";
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), timeout);
  for (auto* waiting : {&second, &third}) {
    const auto outcome = waiting->get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), timeout);
  }
  // One token request in all: the waiting callers started none of their own.
  EXPECT_EQ(server.count(k_token_path), 1u);
  // The failure was not kept: the next call fetches again.
  EXPECT_TRUE(client.execute(k_fourth, Json::object()));
  EXPECT_EQ(server.count(k_token_path), 2u);
}

TEST(BrokerClient, ATokenFetchIsOneRequestEvenWhenItsConnectionDrops) {
  // Every token lives for one request only, and the token endpoint drops reused connections.
  FakeServer server([](const SeenRequest& request) {
    if (request.path != k_token_path) return ok_out("{}");
    CannedReply token{200, R"({"access_token":"t","expires_in":299})"};
    token.misbehaviour = Misbehaviour::CloseIfReused;
    return token;
  });
  BrokerClient client = client_for(server, Trading::Disabled, ticking_clock());
  ASSERT_TRUE(client.stock_balance("1"));
  ASSERT_TRUE(client.deposit_inquiry("1"));
  // Two token requests, one per call, because a token with expires_in 299 is not reused.
  EXPECT_EQ(server.count(k_token_path), 2u);
}

TEST(BrokerClient, TokensWithControlCharactersAreRefusedAndNothingIsSent) {
  // CR/LF, a lone LF, NUL, tab and DEL must each be refused. Copied into the Authorization header,
  // they could end the header early or add one of their own, as the first body tries.
  const std::string_view bodies[] = {
      R"({"access_token":"t\r\nX-Injected: 1"})",
      R"({"access_token":"t\n"})",
      R"({"access_token":"t\u0000u"})",
      R"({"access_token":"t\tu"})",
      R"({"access_token":"t\u007f"})",
  };
  for (const auto body : bodies) {
    SCOPED_TRACE(body);
    FakeServer server([&](const SeenRequest& request) {
      return request.path == k_token_path ? CannedReply{200, std::string(body)} : ok_out("{}");
    });
    BrokerClient client = client_for(server);
    const auto out = client.stock_balance("1");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().display(), "인증 오류: access_token에 제어 문자가 있어 쓸 수 없습니다");
    // Refusal happens after the token arrives but before any API request is sent.
    EXPECT_EQ(server.requests().size(), 1u);  // the token request alone
  }
}

TEST(BrokerClient, AnEmptyContinuationKeyIsSentAsAnEmptyHeader) {
  std::atomic<int> page{0};
  FakeServer server = brokerage([&](const SeenRequest&) {
    CannedReply reply = ok_out(R"([{"Date":"d","Prpr":1}])");
    // The first page says more follows and sends a cont_key header with an empty value.
    if (page++ == 0) reply.headers = {{"cont_yn", "Y"}, {"cont_key", ""}};
    return reply;
  });
  BrokerClient client = client_for(server, Trading::Disabled, ticking_clock());
  ChartRequest request{"005930", Market::J, ChartPeriod::Day, 10, std::nullopt, std::nullopt};
  ASSERT_TRUE(client.chart_bars(request));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header("cont_yn"), "Y");
  // The empty key is sent back as a present but empty header. An absent key, by contrast, ends
  // paging.
  EXPECT_TRUE(requests[2].has_header("cont_key"));
  EXPECT_EQ(requests[2].header("cont_key"), "");
}

TEST(BrokerClient, ARefusedAddressFailsEveryRequestAndLeavesDryRunsAlone) {
  FakeServer server = brokerage([](const SeenRequest&) { return ok_out("{}"); });
  BrokerConfig config;
  // An empty url with a refusal text marks the address refused. Errors show that text after the
  // HTTP error prefix.
  config.address = {"", "TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: 이유"};
  // Trading is enabled, so real orders get past the guard and meet the refused address.
  config.trading_enabled = true;
  BrokerClient client(config, OrderJournal::none(), std::make_unique<HttpClient>(),
                      known_credentials({"k", "s"}));
  const std::string refused =
      "HTTP 오류: TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: 이유";
  const Json order = Json::parse(R"({"account":"1","quantity":1})");
  // Reads and real orders alike fail as AddressRefused.
  for (const auto& error :
       {client.current_price("005930", Market::J).error(), client.stock_balance("1").error(),
        test::place_cash_order(client, order, OrderMode::Real).error(),
        test::cancel_cash_order(client, order, OrderMode::Real).error()}) {
    EXPECT_EQ(error.display(), refused);
    EXPECT_EQ(error.kind(), ErrorKind::AddressRefused);
  }
  // A dry run sends nothing, so the refused address does not stop it.
  EXPECT_TRUE(test::place_cash_order(client, order, OrderMode::DryRun));
  EXPECT_TRUE(server.requests().empty());
}

TEST(BrokerClient, CapsApplyToCashOrdersAndRevisionsDryRunsIncluded) {
  FakeServer server = brokerage([](const SeenRequest&) { return ok_out(R"({"OrdNo":"1"})"); });
  BrokerConfig config;
  config.address.url = server.url();
  config.trading_enabled = true;
  // Caps the order quantity at 10, so quantity 11 below is over the limit.
  config.order_caps.max_quantity = {true, 10};
  BrokerClient client(config, OrderJournal::none(), std::make_unique<HttpClient>(),
                      known_credentials({"k", "s"}), ticking_clock());
  const Json big = Json::parse(R"({"account":"1","order_no":"1","quantity":11})");
  const std::string refused =
      "주문 한도 차단: 주문 수량 11: TEVRA_MAX_ORDER_QTY=10 한도를 넘습니다";
  // The cap is checked whatever the mode, so a dry run over the cap is refused too.
  for (const OrderMode mode : {OrderMode::DryRun, OrderMode::Real}) {
    SCOPED_TRACE(mode == OrderMode::DryRun ? "dry run" : "real");
    EXPECT_EQ(test::place_cash_order(client, big, mode).error().display(), refused);
    EXPECT_EQ(test::revise_cash_order(client, big, mode).error().display(), refused);
  }
  // Cancelling lowers what is at stake and stays possible.
  EXPECT_TRUE(test::cancel_cash_order(client, big, OrderMode::DryRun));
  EXPECT_TRUE(test::cancel_cash_order(client, big, OrderMode::Real));
  // The trading guard still speaks first.
  BrokerConfig disabled = config;
  disabled.trading_enabled = false;
  BrokerClient guarded(disabled, OrderJournal::none(), std::make_unique<HttpClient>(),
                       known_credentials({"k", "s"}));
  EXPECT_EQ(test::place_cash_order(guarded, big, OrderMode::Real).error().display(),
            "주문 비활성/가드 차단: TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 "
            "허용)");
  EXPECT_EQ(server.count(std::string(endpoints::cash_order.path())), 0u);
  // No cash order reached the server in any mode. Of the cancels, only the real one was sent.
  EXPECT_EQ(server.count(std::string(endpoints::cancel_order.path())), 1u);
}

TEST(BrokerClient, EachChartPeriodHasItsPath) {
  for (const auto period : {ChartPeriod::Tick, ChartPeriod::Min, ChartPeriod::Day,
                            ChartPeriod::Week, ChartPeriod::Month}) {
    SCOPED_TRACE(period_word(period));
    const ReadEndpoint& endpoint = chart_endpoint(period);
    // Every period shares the throttle key "chart"; only the path varies, by period word.
    EXPECT_EQ(endpoint.tr_key(), "chart");
    EXPECT_EQ(endpoint.path(), "/api/v1/quote/kr-chart/" + std::string(period_word(period)));
  }
}

TEST(BrokerClient, BaseUrlFromTheEnvironmentNeverFallsBackWhenRefused) {
  struct Case {
    int line;
    std::optional<std::string> value;
    std::string_view url;  // empty: refused
    std::string_view
        reason;  // after "TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: "
  };
  // The built-in address, read with the variable unset.
  const std::string built_in = api_base_url([](const char*) { return std::nullopt; }).url;
  const std::string_view no_scheme = "주소에 scheme이 없습니다(https://로 시작해야 합니다)";
  const std::string_view bad_scheme =
      "scheme은 https여야 합니다(http는 이 컴퓨터 안의 주소에만 쓸 수 있습니다)";
  const std::string_view bad_host =
      "http://는 이 컴퓨터 안의 주소(127.0.0.1, localhost, [::1])에만 쓸 수 있습니다";
  const std::string_view bad_form = "호스트 이름이 없거나 주소 형식이 잘못되었습니다";
  const std::string_view bad_characters = "주소에 공백, 제어 문자나 ASCII 밖의 문자가 있습니다";
  const Case cases[] = {
      {__LINE__, std::nullopt, built_in},
      {__LINE__, "", built_in},
      {__LINE__, "https://api.example:8443/", "https://api.example:8443"},
      {__LINE__, "HTTPS://api.example", "HTTPS://api.example"},
      {__LINE__, "http://127.0.0.1:9000//", "http://127.0.0.1:9000"},
      {__LINE__, "http://localhost:9000", "http://localhost:9000"},
      {__LINE__, "http://[::1]:9000", "http://[::1]:9000"},
      {__LINE__, "127.0.0.1:57365", "", no_scheme},
      {__LINE__, "://127.0.0.1", "", no_scheme},
      {__LINE__, "ftp://127.0.0.1", "", bad_scheme},
      {__LINE__, "file:///etc/passwd", "", bad_scheme},
      {__LINE__, "http://192.168.0.10:8080", "", bad_host},
      {__LINE__, "http://example.com", "", bad_host},
      {__LINE__, "http://127.0.0.1.evil.test", "", bad_host},
      {__LINE__, "http://user@127.0.0.1", "", bad_form},
      {__LINE__, "http://[::1", "", bad_form},
      {__LINE__, "https://", "", bad_form},
      {__LINE__, "https://:8443", "", bad_form},
      {__LINE__, " http://127.0.0.1:9000", "", bad_characters},
      {__LINE__, "http://127.0.0.1:9000 ", "", bad_characters},
      {__LINE__, "https://증권.example", "", bad_characters},
  };
  EXPECT_TRUE(built_in.starts_with("https://"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ServiceAddress address =
        api_base_url([&](const char* name) -> std::optional<std::string> {
          // The lookup must ask for exactly TEVRA_API_BASE_URL.
          EXPECT_STREQ(name, "TEVRA_API_BASE_URL");
          return c.value;
        });
    EXPECT_EQ(address.url, c.url);
    // A refused value never falls back: url stays empty and refusal gives the reason.
    if (c.url.empty()) {
      EXPECT_EQ(address.refusal,
                "TEVRA_API_BASE_URL 값을 쓸 수 없어 증권사 요청을 모두 거부합니다: " +
                    std::string(c.reason));
    } else {
      EXPECT_FALSE(address.refusal);
    }
  }
}

}  // namespace
}  // namespace tevra
