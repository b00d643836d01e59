// The one object that talks to the brokerage: throttle, token, request executor and the ten
// operations, with the trading guard in front of every order. Reads go through the request
// executor; orders only through prepare_order and send_order, which journal them and send each
// once on a connection of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/json_io.h"
#include "base/result.h"
#include "core/caller.h"
#include "core/client_error.h"
#include "core/credentials.h"
#include "core/endpoints.h"
#include "core/environment.h"
#include "core/http_client.h"
#include "core/market.h"
#include "core/order_caps.h"
#include "core/order_journal.h"
#include "core/records.h"
#include "core/service_url.h"
#include "core/throttle.h"
#include "core/token_manager.h"

namespace tevra {

inline constexpr size_t max_multi_symbols = 50;
inline constexpr int max_chart_pages = 20;
inline constexpr std::string_view dry_run_note =
    "드라이런: 실제 주문 미전송. 실거래는 모의투자 자격증명 + TEVRA_ENABLE_TRADING=true 필요";
inline constexpr std::string_view trading_disabled_text =
    "TEVRA_ENABLE_TRADING=false. 주문 실행 차단(모의투자/드라이런만 허용)";
inline constexpr std::string_view unreadable_answer_text = "응답 형식 오류(JSON 파싱 실패)";

// The brokerage's base URL for the run, trailing slashes removed: the built-in one, or
// TEVRA_API_BASE_URL when it is set and acceptable (see service_url.h). A set value that is
// refused leaves no URL and the refusal, which then fails every brokerage request of the run.
ServiceAddress api_base_url(const EnvLookup& env = process_env);

// Order texts for requests that went wrong in the middle: a request that may have reached the
// brokerage, whose outcome only the account can tell, and one that provably did not.
std::string order_outcome_unknown_text(std::string_view reason);
std::string order_not_sent_text(std::string_view reason);
// Orders held back before they left, so that sending them again is safe.
std::string order_too_late_text();
std::string order_caller_gone_text();

// What the client is built with, beyond the order journal, the HTTP client and the credentials.
struct BrokerConfig {
  ServiceAddress address;
  bool trading_enabled = false;
  OrderCaps order_caps;
};

// The order tools' transactions.
enum class OrderType { Cash, Revise, Cancel };

// Whether an order call only shows what it would send, or sends it.
enum class OrderMode { DryRun, Real };

// A real order that has passed the trading guard and the caps: BrokerClient::send_order sends
// it, once, to its OrderEndpoint. Only the client makes one. It cannot be copied, and moving it
// hands the order on: the one moved from is spent, and so is the one send_order took, so that no
// copy or leftover of a job can send it a second time (sending a spent one is a fault).
class PreparedOrder {
 public:
  PreparedOrder(PreparedOrder&& other) noexcept
      : type_(other.type_),
        in_json_(std::move(other.in_json_)),
        spent_(std::exchange(other.spent_, true)) {}
  PreparedOrder& operator=(PreparedOrder&& other) noexcept {
    type_ = other.type_;
    in_json_ = std::move(other.in_json_);
    spent_ = std::exchange(other.spent_, true);
    return *this;
  }
  PreparedOrder(const PreparedOrder&) = delete;
  PreparedOrder& operator=(const PreparedOrder&) = delete;

 private:
  friend class BrokerClient;
  PreparedOrder(OrderType type, std::string in_json) : type_(type), in_json_(std::move(in_json)) {}

  OrderType type_;
  std::string in_json_;  // the In body exactly as it is recorded and sent
  bool spent_ = false;
};

// An order call before the network: a dry run's result, or the order to send.
using OrderStart = std::variant<Json, PreparedOrder>;

struct Page {
  std::optional<std::string> next_key;
  Json out;
  bool more = false;
};

struct ChartRequest {
  std::string_view symbol;
  Market market = Market::J;
  ChartPeriod period = ChartPeriod::Day;
  uint32_t count = 100;
  std::optional<std::string> start;
  std::optional<std::string> end;
};

class BrokerClient {
 public:
  // Makes no request and reads no file; the keys are asked for when the first request needs a
  // token. Every request goes through `http`. Real orders are recorded in `journal` before they
  // leave, and refused ones as not sent: it is required (a client without one is a broken
  // invariant); OrderJournal::none() says that nothing is to be recorded.
  BrokerClient(BrokerConfig config, std::shared_ptr<OrderJournal> journal,
               std::unique_ptr<HttpSender> http, CredentialsProvider credentials,
               Clock clock = steady_now);

  Result<std::vector<SearchItem>, ClientError> ticker_search(std::string_view query);
  Result<Quote, ClientError> current_price(std::string_view symbol, Market market);
  Result<std::vector<Quote>, ClientError> multi_price(const std::vector<std::string>& symbols,
                                                      Market market);
  Result<OrderBook, ClientError> order_book(std::string_view symbol, Market market);
  // Follows continuation pages (at most 20) until count rows have arrived. The first page is
  // refused at once by the throttle like any request; the pages after it wait for their turn.
  Result<std::vector<ChartRow>, ClientError> chart_bars(const ChartRequest& request);
  Result<Json, ClientError> stock_balance(std::string_view account);
  Result<Json, ClientError> deposit_inquiry(std::string_view account);
  // The trading guard, then the order caps (cash orders and revisions; dry runs too), then for a
  // real order a journal with a place to be kept (OrderJournal::without_place refuses it): a dry
  // run's result, or the real order to send. Waits on nothing; a refused real order is journaled
  // as not sent where the journal can be written.
  Result<OrderStart, ClientError> prepare_order(OrderType type, const Json& order, OrderMode mode);
  // One request, journaled before it leaves and sent on a connection of its own, never twice,
  // and only while `caller` is there and its order deadline has not passed (an access token it
  // waits for counts against that deadline). A request that may have reached the brokerage
  // without a complete answer fails as OrderOutcomeUnknown (the outcome-unknown text), one that
  // provably did not as OrderNotSent (a not-sent text); every order that did not leave is
  // journaled as not sent. A spent order (one already handed to send_order, or moved from) is a
  // fault: it panics before anything is journaled or sent.
  Result<Json, ClientError> send_order(PreparedOrder order, const Caller& caller);

 protected:
  // The request executor alone, for tests of the throttle and the token on buckets of their
  // own; only a read can go through it. One attempt of one transaction: throttle, token,
  // POST {"In": input} on a kept-alive connection, status and result-code check. Every wait is
  // bounded by the HTTP client's limits. Fails at once, sending nothing, when the configured
  // address was refused. Thread-safe; no lock is held while the request is in flight.
  Result<Page, ClientError> execute(const ReadEndpoint& endpoint, const Json& input);

 private:
  // How a request gets its throttle token: refused at once when there is none, or, for a
  // request that follows one of the same call, after waiting its turn.
  enum class Turn { Now, Paced };
  // The gate before any request: the refused address, the throttle, then the access token.
  Result<std::string, ClientError> admit(std::string_view tr_key, Turn turn = Turn::Now);
  bool wait_turn(std::string_view tr_key);
  // What execute() does, for continuation pages too.
  Result<Page, ClientError> exchange(const ReadEndpoint& endpoint, const Json& input,
                                     const std::optional<std::string>& continuation_key, Turn turn);
  // Passes a dry run always, a real order only when trading is enabled.
  Result<void, ClientError> check_trading(OrderMode mode) const;
  // Journals an order that did not leave, and hands its error back.
  Unexpected<ClientError> held_back(const PreparedOrder& order, ClientError error);
  // A transaction's request to a path of the brokerage's table, never to one spelled elsewhere:
  // a read goes to its ReadEndpoint, an order only to its OrderEndpoint.
  template <Transaction kind>
  HttpRequest transaction_request(const Endpoint<kind>& endpoint, std::string body,
                                  const std::string& token,
                                  const std::optional<std::string>& continuation_key) const;
  Result<Json, ClientError> out_of(const ReadEndpoint& endpoint, const Json& input);
  // The Out of a one-symbol transaction: the symbol rule, then the market and code as input.
  Result<Json, ClientError> symbol_out(const ReadEndpoint& endpoint, std::string_view symbol,
                                       Market market);

  BrokerConfig config_;
  std::shared_ptr<OrderJournal> journal_;
  std::unique_ptr<HttpSender> http_;  // lent to tokens_
  TokenManager tokens_;
  Throttle throttle_;
};

}  // namespace tevra
