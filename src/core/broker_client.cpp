/*
 * Carries out BrokerClient's reads and orders against the brokerage. A read goes through exchange:
 * admit checks the refused address, the throttle and the access token, then the request is built
 * from the endpoint's path, the throttle is told it was sent, and read_page turns the answer into
 * a page or an error. An order goes through prepare_order (trading guard, caps, journal presence,
 * dry-run result) and then send_order. send_order rechecks the caller between every wait, journals
 * the order as sending, sends it and records the outcome. Failures are sorted into refused, not
 * sent and outcome unknown, so the caller knows whether sending again is safe.
 */
#include "core/broker_client.h"

#include <thread>

#include "base/events.h"
#include "base/fault.h"
#include "base/text.h"
#include "core/normalize.h"
#include "core/service_url.h"
#include "core/url.h"
#include "platform/platform.h"

#ifndef TEVRA_DEFAULT_API_BASE_URL
#error "TEVRA_DEFAULT_API_BASE_URL is set by the build"
#endif

namespace tevra {

namespace {

// Target under which read_page's debug events are emitted.
constexpr std::string_view k_client_target = "tevra_core::client";

// Input of a one-symbol or many-symbol transaction: the market's code and the already normalised
// symbol code or codes.
Json market_input(std::string code, Market market) {
  return {{"InputCondMrktDivCode", market_code(market)}, {"InputIscd1", std::move(code)}};
}

// Inclusive 2xx range: 200 and 299 pass, 300 does not.
bool is_success_status(long status) { return status >= 200 && status <= 299; }

// The page in an answer, or the error it carries: status, then JSON, then the result code.
Result<Page, ClientError> read_page(const HttpResponse& response) {
  // More pages follow only when cont_yn is exactly one visible character, Y or y; a missing
  // header, "YES" or "N" all mean no more.
  const auto cont_yn = response.header("cont_yn");
  const bool more = cont_yn && is_visible_ascii(*cont_yn) && cont_yn->size() == 1 &&
                    ((*cont_yn)[0] == 'Y' || (*cont_yn)[0] == 'y');
  // A continuation key that is not visible ASCII is dropped, so a page that says more without a
  // usable key ends chart_bars' loop.
  std::optional<std::string> key;
  if (const auto cont_key = response.header("cont_key"); cont_key && is_visible_ascii(*cont_key)) {
    key = std::string(*cont_key);
  }
  // Lossy decoding lets a body with invalid UTF-8 still be logged and parsed.
  const std::string body = utf8_lossy(response.body);

  // The status is checked before the JSON, so the body of a non-2xx answer is never parsed and
  // appears only in the debug event.
  if (!is_success_status(response.status)) {
    const std::string status = status_text(static_cast<int>(response.status));
    // The event, with its copy of the body, is built only when events are wanted.
    if (events_wanted()) {
      emit_event({EventLevel::Debug,
                  k_client_target,
                  "Havik증권 HTTP 오류 응답",
                  {{"status", status}, {"body", body}}});
    }
    return unexpected(ClientError::http_status("HTTP " + status + ": 요청 실패"));
  }
  auto parsed = parse_json(body);
  if (!parsed) {
    if (events_wanted()) {
      emit_event({EventLevel::Debug,
                  k_client_target,
                  "Havik증권 응답 파싱 실패",
                  {{"error", parsed.error()}, {"body", body}}});
    }
    // The parser's detail goes only to the event; the caller gets the fixed text.
    return unexpected(ClientError::parse(std::string(unreadable_answer_text)));
  }
  Json& document = *parsed;
  const Json* code = find_member(document, "rsp_cd");
  // Success needs rsp_cd to be the string "00000"; a numeric 0 or a missing code falls through to
  // an API error.
  if (code != nullptr && code->is_string() && code->get_ref<const std::string&>() == "00000") {
    Page page;
    page.more = more;
    // The key is kept only when more is set, so a key sent without cont_yn Y is ignored.
    if (more) page.next_key = std::move(key);
    // Out is moved out of the parsed document; without an Out member page.out stays a default
    // Json.
    if (Json* out = find_member(document, "Out")) page.out = std::move(*out);
    return page;
  }
  const Json* message = find_member(document, "rsp_msg");
  // A missing or non-string code becomes an empty code, and a missing or non-string message the
  // fallback text.
  return unexpected(ClientError::api(
      code != nullptr && code->is_string() ? code->get<std::string>() : std::string(),
      message != nullptr && message->is_string() ? message->get<std::string>()
                                                 : "알 수 없는 오류"));
}

// An order's answer that did not carry an accepted page (read_page's error), as the journal and
// the caller see it. A server error may come from a gateway in front of the brokerage after the
// order went through, so only a 4xx status and a result code count as refusals.
std::pair<OrderOutcome, ClientError> failed_order(const HttpResponse& response, ClientError error) {
  OrderOutcome outcome;
  outcome.status = response.status;
  outcome.text = error.text();
  // Examples: status 200 with rsp_cd "40000" is an Api error and is rejected with that code;
  // status 404 is rejected; 502 or a 200 whose JSON cannot be parsed becomes outcome unknown,
  // keeping the original error kind.
  const bool refused =
      error.kind() == ErrorKind::Api ||
      (error.kind() == ErrorKind::HttpStatus && response.status >= 400 && response.status <= 499);
  if (refused) {
    outcome.kind = OrderOutcome::Kind::Rejected;
    if (error.kind() == ErrorKind::Api) outcome.rsp_cd = error.code();
    return {std::move(outcome), std::move(error)};
  }
  // A server error, or an answer that cannot be read.
  return {std::move(outcome), ClientError::order_outcome_unknown(
                                  order_outcome_unknown_text(error.text()), error.kind())};
}

// The error names the transaction key that was throttled.
ClientError rate_limited(std::string_view tr_key) {
  return ClientError::rate_limit(std::string(tr_key) +
                                 " TR 레이트리밋(서버 스로틀). 잠시 후 재시도");
}

// Per order type: where it is sent, the tool name used in the journal, and which checks and notes
// apply.
struct OrderKind {
  OrderEndpoint endpoint;
  std::string_view tool;
  bool with_note;  // the dry-run result carries the note
  bool capped;     // the order caps apply
};

// Why an order that may not leave any more was held back.
std::string no_longer_wanted_text(const Caller& caller) {
  // gone is checked first, so a caller that is both gone and late gets the caller-gone text.
  return caller.gone() ? order_caller_gone_text() : order_too_late_text();
}

// Static constexpr entries give references that outlive the call; an enum value outside the three
// cases panics.
const OrderKind& kind_of(OrderType type) {
  static constexpr OrderKind cash{endpoints::cash_order, "place_order", true, true};
  static constexpr OrderKind revise{endpoints::revise_order, "revise_order", false, true};
  static constexpr OrderKind cancel{endpoints::cancel_order, "cancel_order", false, false};
  switch (type) {
    case OrderType::Cash:
      return cash;
    case OrderType::Revise:
      return revise;
    case OrderType::Cancel:
      return cancel;
  }
  panic("an order of no known type");
}

}  // namespace

ServiceAddress api_base_url(const EnvLookup& env) {
  ServiceAddress address = configured_service_url(
      env, "TEVRA_API_BASE_URL", TEVRA_DEFAULT_API_BASE_URL, "증권사 요청을 모두 거부합니다");
  while (address.url.ends_with('/')) address.url.pop_back();
  return address;
}

std::string order_outcome_unknown_text(std::string_view reason) {
  return "주문 결과를 알 수 없습니다: 주문 요청이 증권사에 닿았을 수 있으나 완전한 응답을 받지 "
         "못했습니다(" +
         std::string(reason) +
         "). 같은 주문을 다시 보내기 전에 잔고나 증권사 주문내역에서 접수 여부를 먼저 확인하세요.";
}

std::string order_not_sent_text(std::string_view reason) {
  return "주문이 전송되지 않았습니다: 주문 요청이 증권사로 나가지 않았습니다(" +
         std::string(reason) + "). 이 주문은 접수되지 않았습니다.";
}

std::string order_too_late_text() {
  // The seconds come from max_order_wait, so the text follows that constant.
  return "요청이 도착하고 " + std::to_string(max_order_wait.count()) +
         "초 안에 증권사로 보내지 못해(접근 토큰 대기 등) 늦은 주문을 보내지 않았습니다. 이 주문은 "
         "접수되지 않았으니 다시 보내도 됩니다.";
}

std::string order_caller_gone_text() {
  return "요청한 쪽이 연결을 끊었거나 요청을 취소해 주문을 보내지 않았습니다. 이 주문은 접수되지 "
         "않았으니 다시 보내도 됩니다.";
}

// Members are initialised in declaration order, so config_ and http_ are set before tokens_ is
// given config_.address.url and *http_.
BrokerClient::BrokerClient(BrokerConfig config, std::shared_ptr<OrderJournal> journal,
                           std::unique_ptr<HttpSender> http, CredentialsProvider credentials,
                           Clock clock)
    : config_(std::move(config)),
      journal_(std::move(journal)),
      http_(std::move(http)),
      tokens_(config_.address.url, *http_, std::move(credentials), clock),
      throttle_(clock) {
  // A null journal is a broken invariant and panics at construction.
  if (!journal_) panic("broker client without an order journal");
}

Result<void, ClientError> BrokerClient::check_trading(OrderMode mode) const {
  // A dry run passes whatever the trading setting is.
  if (mode == OrderMode::DryRun || config_.trading_enabled) return {};
  return unexpected(ClientError::trading_disabled(std::string(trading_disabled_text)));
}

Result<std::string, ClientError> BrokerClient::admit(std::string_view tr_key, Turn turn) {
  // The refused address is checked before the throttle, so a refused run uses up no throttle
  // turns.
  if (config_.address.refusal) {
    return unexpected(ClientError::address_refused(*config_.address.refusal));
  }
  // Turn::Now fails at once when no turn is free; Turn::Paced waits for one for up to three
  // seconds.
  const bool admitted = turn == Turn::Now ? throttle_.try_acquire(tr_key) : wait_turn(tr_key);
  if (!admitted) return unexpected(rate_limited(tr_key));
  // The token is asked for only after the throttle has let the request in; token errors are passed
  // on unchanged.
  return tokens_.get_token();
}

bool BrokerClient::wait_turn(std::string_view tr_key) {
  // Other calls may keep taking the turns; a page does not wait for them for long.
  constexpr auto k_longest_wait = std::chrono::seconds(3);
  // The deadline is fixed once. With pace answering one second each time, the sleeps end at about
  // 1, 2 and 3 seconds, and the next wait, ending at 4 seconds, is refused.
  const Instant give_up = steady_now() + k_longest_wait;
  for (;;) {
    const auto wait = throttle_.pace(tr_key);
    // A wait of zero or less from pace means the turn was granted.
    if (wait <= std::chrono::nanoseconds(0)) return true;
    // The call gives up before sleeping past the deadline, rather than after.
    if (steady_now() + wait > give_up) return false;
    std::this_thread::sleep_for(wait);
  }
}

template <Transaction kind>
HttpRequest BrokerClient::transaction_request(
    const Endpoint<kind>& endpoint, std::string body, const std::string& token,
    const std::optional<std::string>& continuation_key) const {
  HttpRequest request;
  // The path comes only from the endpoint, joined to the configured base URL.
  request.url = join_url(config_.address.url, endpoint.path());
  request.headers = {{"content-type", "application/json; charset=utf-8"},
                     {"authorization", "Bearer " + token},
                     {"cont_yn", continuation_key ? "Y" : "N"}};
  if (continuation_key) request.headers.push_back({"cont_key", *continuation_key});
  request.body = std::move(body);
  return request;
}

// One attempt of the first page only, refused at once by the throttle when no turn is free.
Result<Page, ClientError> BrokerClient::execute(const ReadEndpoint& endpoint, const Json& input) {
  return exchange(endpoint, input, std::nullopt, Turn::Now);
}

Result<Page, ClientError> BrokerClient::exchange(const ReadEndpoint& endpoint, const Json& input,
                                                 const std::optional<std::string>& continuation_key,
                                                 Turn turn) {
  auto token = admit(endpoint.tr_key(), turn);
  if (!token) return unexpected(std::move(token).error());
  const HttpRequest request =
      transaction_request(endpoint, to_compact(Json{{"In", input}}), *token, continuation_key);
  // The throttle counts the request before it is sent, so a request whose send fails still counts.
  throttle_.sent(endpoint.tr_key());
  auto response = http_->send(request);
  // Only the failure's description reaches the caller, as a transport error.
  if (!response) {
    return unexpected(ClientError::transport(std::move(response).error().description));
  }
  return read_page(*response);
}

Result<Json, ClientError> BrokerClient::out_of(const ReadEndpoint& endpoint, const Json& input) {
  auto page = execute(endpoint, input);
  if (!page) return unexpected(std::move(page).error());
  return std::move(page->out);
}

Result<std::vector<SearchItem>, ClientError> BrokerClient::ticker_search(std::string_view query) {
  auto out = out_of(endpoints::ticker_search, Json{{"InputSearchText", query}});
  if (!out) return unexpected(std::move(out).error());
  return normalize_search(*out);
}

Result<Json, ClientError> BrokerClient::symbol_out(const ReadEndpoint& endpoint,
                                                   std::string_view symbol, Market market) {
  // The symbol is normalised before anything else, so a bad symbol fails without a throttle turn
  // or token.
  auto code = normalize_symbol(symbol, market);
  if (!code) return unexpected(std::move(code).error());
  return out_of(endpoint, market_input(std::move(*code), market));
}

Result<Quote, ClientError> BrokerClient::current_price(std::string_view symbol, Market market) {
  auto out = symbol_out(endpoints::current_price, symbol, market);
  if (!out) return unexpected(std::move(out).error());
  return normalize_quote(*out, symbol);
}

Result<std::vector<Quote>, ClientError> BrokerClient::multi_price(
    const std::vector<std::string>& symbols, Market market) {
  // An empty list or one of more than 50 symbols is refused before any request.
  if (symbols.empty()) return unexpected(ClientError::invalid_input("종목 목록이 비어있음"));
  if (symbols.size() > max_multi_symbols) {
    return unexpected(ClientError::invalid_input("멀티현재가는 최대 50종목"));
  }
  // Normalised codes are joined with commas ("A,B,C"); one bad symbol fails the whole call.
  std::string joined;
  for (const auto& symbol : symbols) {
    auto code = normalize_symbol(symbol, market);
    if (!code) return unexpected(std::move(code).error());
    if (!joined.empty()) joined.push_back(',');
    joined += *code;
  }
  auto out = out_of(endpoints::multi_price, market_input(std::move(joined), market));
  if (!out) return unexpected(std::move(out).error());
  return normalize_quotes(*out);
}

Result<OrderBook, ClientError> BrokerClient::order_book(std::string_view symbol, Market market) {
  auto out = symbol_out(endpoints::order_book, symbol, market);
  if (!out) return unexpected(std::move(out).error());
  return normalize_order_book(*out, symbol);
}

Result<std::vector<ChartRow>, ClientError> BrokerClient::chart_bars(const ChartRequest& request) {
  auto code = normalize_symbol(request.symbol, request.market);
  if (!code) return unexpected(std::move(code).error());
  Json input = market_input(std::move(*code), request.market);
  // The count is sent as InputCnt; start and end dates are sent only when given.
  input["InputCnt"] = request.count;
  if (request.start) input["InputStartDt"] = *request.start;
  if (request.end) input["InputEndDt"] = *request.end;
  const ReadEndpoint& endpoint = chart_endpoint(request.period);

  // Pages are normalised as they arrive, so that only one page is held in parsed form.
  std::vector<ChartRow> bars;
  std::optional<std::string> continuation;
  // The loop stops when no more pages follow, enough rows have come or no key came, and after 20
  // pages at most. With a count of 250 and 100 rows a page, the third page brings the total to 250
  // and the loop ends.
  for (int page_number = 0; page_number < max_chart_pages; ++page_number) {
    auto page = exchange(endpoint, input, continuation, page_number == 0 ? Turn::Now : Turn::Paced);
    if (!page) return unexpected(std::move(page).error());
    append_chart_page(bars, page->out, request.count);
    if (!page->more || bars.size() >= request.count || !page->next_key) break;
    continuation = std::move(page->next_key);
  }
  // Each page is cut to what is still wanted: the caller's count is a promise.
  if (bars.size() > request.count) panic("chart: more bars than were asked for");
  return bars;
}

Result<Json, ClientError> BrokerClient::stock_balance(std::string_view account) {
  // Balance and deposit answers are handed back as raw Out, not normalised.
  return out_of(endpoints::stock_balance, Json{{"InputAccNo", account}});
}

Result<Json, ClientError> BrokerClient::deposit_inquiry(std::string_view account) {
  return out_of(endpoints::deposit_inquiry, Json{{"InputAccNo", account}});
}

Result<OrderStart, ClientError> BrokerClient::prepare_order(OrderType type, const Json& order_value,
                                                            OrderMode mode) {
  // The order type is looked up first, so an unknown type panics before any check.
  const OrderKind& kind = kind_of(type);
  auto cleared = check_trading(mode);
  // Caps are checked only after the guard passed and only for capped kinds, so cancellations skip
  // them.
  if (cleared && kind.capped) cleared = check_order_caps(config_.order_caps, order_value);
  if (!cleared) {
    // Only real orders are journaled as not sent; a refused dry run leaves no record.
    if (mode == OrderMode::Real) {
      journal_->record_not_sent(kind.tool, to_compact(order_value), cleared.error().display());
    }
    return unexpected(std::move(cleared).error());
  }
  // Without a journal no order may leave; a dry run needs none.
  if (mode == OrderMode::Real && journal_->missing()) {
    return unexpected(ClientError::order_journal(*journal_->missing()));
  }
  if (mode == OrderMode::DryRun) {
    // The dry-run result echoes the order exactly as it was given.
    Json result = {{"dry_run", true}, {"would_send", order_value}};
    if (kind.with_note) result["note"] = dry_run_note;
    return OrderStart(std::move(result));
  }
  // The compact In body is made once here; the same string is journaled and sent.
  return OrderStart(PreparedOrder(type, to_compact(order_value)));
}

Unexpected<ClientError> BrokerClient::held_back(const PreparedOrder& order, ClientError error) {
  // The journal entry uses the kind's tool name and the exact In body.
  journal_->record_not_sent(kind_of(order.type_).tool, order.in_json_, error.display());
  return unexpected(std::move(error));
}

Result<Json, ClientError> BrokerClient::send_order(PreparedOrder order, const Caller& caller) {
  // A spent order panics before anything is journaled or sent.
  if (order.spent_) panic("an order sent again, or after it was handed on");
  const OrderKind& kind = kind_of(order.type_);
  // The text is chosen when the lambda runs, so it reflects the caller at that moment.
  const auto held_for_caller = [&] {
    return held_back(order, ClientError::order_not_sent(no_longer_wanted_text(caller)));
  };
  // An order whose caller has gone or waited too long already (a call queued behind others)
  // starts nothing, not even a token request.
  if (!caller.order_may_leave()) return held_for_caller();
  // A refused address is journaled as not sent and nothing is requested.
  if (config_.address.refusal) {
    return held_back(order, ClientError::address_refused(*config_.address.refusal));
  }
  // Orders never wait for a throttle turn; with none free the order is held back at once.
  if (!throttle_.try_acquire(kind.endpoint.tr_key())) {
    return held_back(order, rate_limited(kind.endpoint.tr_key()));
  }
  // When get_token_for returns no outer value, the order is held back as no longer wanted.
  auto token = tokens_.get_token_for(caller);
  if (!token) return held_for_caller();
  if (!*token) {
    ClientError error = std::move(*token).error();
    // A token request that got no answer means the order itself never left.
    if (error.kind() == ErrorKind::Transport) {
      error = ClientError::order_not_sent(
          order_not_sent_text("접근 토큰을 받지 못했습니다: " + error.text()), error.kind());
    }
    return held_back(order, std::move(error));
  }
  // Checked again because the token wait may have outlasted the caller.
  if (!caller.order_may_leave()) return held_for_caller();
  // The order is recorded as sending before it leaves; if that record cannot be written, nothing
  // is sent.
  auto entry = journal_->record_sending(kind.tool, order.in_json_);
  if (!entry) {
    return unexpected(
        ClientError::order_journal("주문 기록(" + platform::path_text(journal_->file()) +
                                   ")을 남길 수 없어 주문을 보내지 않았습니다: " + entry.error()));
  }
  // Each outcome is written against the entry created as sending.
  const auto record = [&](const OrderOutcome& outcome) {
    journal_->record_outcome(*entry, outcome);
  };

  // The last look before the order leaves: the waits above may have outlasted the caller.
  if (!caller.order_may_leave()) {
    OrderOutcome held;
    held.kind = OrderOutcome::Kind::NotSent;
    held.text = no_longer_wanted_text(caller);
    record(held);
    return unexpected(ClientError::order_not_sent(std::move(held.text)));
  }

  HttpRequest request =
      transaction_request(kind.endpoint, "{\"In\":" + order.in_json_ + "}", **token, std::nullopt);
  request.single_use_connection = true;
  auto response = http_->send(request);
  if (!response) {
    HttpFailure failure = std::move(response).error();
    OrderOutcome outcome;
    // The HTTP client's not_sent flag decides between a not-sent order, safe to send again, and an
    // unknown outcome.
    outcome.kind = failure.not_sent ? OrderOutcome::Kind::NotSent : OrderOutcome::Kind::Unknown;
    outcome.text = failure.description;
    record(outcome);
    if (failure.not_sent) {
      return unexpected(ClientError::order_not_sent(order_not_sent_text(failure.description),
                                                    ErrorKind::Transport));
    }
    return unexpected(ClientError::order_outcome_unknown(
        order_outcome_unknown_text(failure.description), ErrorKind::Transport));
  }
  auto page = read_page(*response);
  if (!page) {
    // An answer that is not an accepted page is sorted by failed_order into rejected or unknown.
    auto [outcome, error] = failed_order(*response, std::move(page).error());
    record(outcome);
    return unexpected(std::move(error));
  }
  OrderOutcome accepted;
  accepted.kind = OrderOutcome::Kind::Accepted;
  // Out is copied into the journal record before it is moved to the caller.
  accepted.out = page->out;
  record(accepted);
  return std::move(page->out);
}

}  // namespace tevra
