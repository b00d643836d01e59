#include "core/broker_client.h"

#include "core/events.h"
#include "core/normalize.h"
#include "core/service_url.h"
#include "core/text.h"

#ifndef TEVRA_DEFAULT_API_BASE_URL
#error "TEVRA_DEFAULT_API_BASE_URL is set by the build"
#endif

namespace tevra {

namespace {

constexpr std::string_view k_client_target = "tevra_core::client";

Json market_input(std::string code, Market market) {
  return {{"InputCondMrktDivCode", market_code(market)}, {"InputIscd1", std::move(code)}};
}

bool is_success_status(long status) { return status >= 200 && status <= 299; }

}  // namespace

std::string chart_path(ChartPeriod period) {
  return std::string(endpoints::chart_path_prefix) + std::string(period_word(period));
}

std::string api_base_url(const EnvLookup& env) {
  std::string_view url = TEVRA_DEFAULT_API_BASE_URL;
  const auto configured = env("TEVRA_API_BASE_URL");
  if (configured && is_acceptable_service_url(*configured)) url = *configured;
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

BrokerClient::BrokerClient(std::string base_url, std::shared_ptr<HttpClient> http,
                           std::shared_future<Credentials> credentials, bool trading_enabled,
                           Clock clock)
    : base_url_(std::move(base_url)),
      http_(std::move(http)),
      tokens_(base_url_, http_, std::move(credentials), clock),
      throttle_(clock),
      trading_enabled_(trading_enabled) {}

Result<void, ClientError> BrokerClient::check_trading(bool dry_run) const {
  if (dry_run || trading_enabled_) return {};
  return unexpected(ClientError::trading_disabled(std::string(trading_disabled_text)));
}

Result<Page, ClientError> BrokerClient::execute(
    std::string_view tr_key, std::string_view path, const Json& input,
    const std::optional<std::string>& continuation_key) {
  if (!throttle_.try_acquire(tr_key)) {
    return unexpected(ClientError::rate_limit(std::string(tr_key) +
                                              " TR 레이트리밋(서버 스로틀). 잠시 후 재시도"));
  }
  auto token = tokens_.get_token();
  if (!token) return unexpected(std::move(token).error());

  HttpRequest request;
  request.url = join_url(base_url_, path);
  request.headers = {{"content-type", "application/json; charset=utf-8"},
                     {"authorization", "Bearer " + *token},
                     {"cont_yn", continuation_key ? "Y" : "N"}};
  if (continuation_key) request.headers.push_back({"cont_key", *continuation_key});
  request.body = to_compact(Json{{"In", input}});

  auto response = http_->send(request);
  if (!response) return unexpected(ClientError::http(std::move(response).error()));

  const auto cont_yn = response->header("cont_yn");
  const bool more = cont_yn && is_visible_ascii(*cont_yn) && cont_yn->size() == 1 &&
                    ((*cont_yn)[0] == 'Y' || (*cont_yn)[0] == 'y');
  std::optional<std::string> key;
  if (const auto cont_key = response->header("cont_key"); cont_key && is_visible_ascii(*cont_key)) {
    key = std::string(*cont_key);
  }
  const std::string body = utf8_lossy(response->body);

  if (!is_success_status(response->status)) {
    const std::string status = status_text(static_cast<int>(response->status));
    if (events_wanted()) {
      emit_event({EventLevel::Debug,
                  k_client_target,
                  "Havik증권 HTTP 오류 응답",
                  {{"status", status}, {"body", body}}});
    }
    return unexpected(ClientError::http("HTTP " + status + ": 요청 실패"));
  }
  auto parsed = parse_json(body);
  if (!parsed) {
    if (events_wanted()) {
      emit_event({EventLevel::Debug,
                  k_client_target,
                  "Havik증권 응답 파싱 실패",
                  {{"error", parsed.error()}, {"body", body}}});
    }
    return unexpected(ClientError::parse("응답 형식 오류(JSON 파싱 실패)"));
  }
  Json& document = *parsed;
  const auto member = [&](const char* name) -> Json* {
    if (!document.is_object()) return nullptr;
    const auto it = document.find(name);
    return it == document.end() ? nullptr : &*it;
  };
  const Json* code = member("rsp_cd");
  if (code != nullptr && code->is_string() && code->get_ref<const std::string&>() == "00000") {
    Page page;
    page.more = more;
    if (more) page.next_key = std::move(key);
    if (Json* out = member("Out")) page.out = std::move(*out);
    return page;
  }
  const Json* message = member("rsp_msg");
  return unexpected(ClientError::api(
      code != nullptr && code->is_string() ? code->get<std::string>() : std::string(),
      message != nullptr && message->is_string() ? message->get<std::string>()
                                                 : "알 수 없는 오류"));
}

Result<Json, ClientError> BrokerClient::out_of(const Endpoint& endpoint, const Json& input) {
  auto page = execute(endpoint.tr_key, endpoint.path, input, std::nullopt);
  if (!page) return unexpected(std::move(page).error());
  return std::move(page->out);
}

Result<std::vector<SearchItem>, ClientError> BrokerClient::ticker_search(std::string_view query) {
  auto out = out_of(endpoints::ticker_search, Json{{"InputSearchText", query}});
  if (!out) return unexpected(std::move(out).error());
  return normalize_search(*out);
}

Result<Json, ClientError> BrokerClient::symbol_out(const Endpoint& endpoint,
                                                   std::string_view symbol, Market market) {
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
  if (symbols.empty()) return unexpected(ClientError::invalid_input("종목 목록이 비어있음"));
  if (symbols.size() > max_multi_symbols) {
    return unexpected(ClientError::invalid_input("멀티현재가는 최대 50종목"));
  }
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
  input["InputCnt"] = request.count;
  if (request.start) input["InputStartDt"] = *request.start;
  if (request.end) input["InputEndDt"] = *request.end;
  const std::string path = chart_path(request.period);

  // Pages are normalised as they arrive, so that only one page is held in parsed form.
  std::vector<ChartRow> bars;
  std::optional<std::string> continuation;
  for (int page_number = 0; page_number < max_chart_pages; ++page_number) {
    auto page = execute(endpoints::chart_tr_key, path, input, continuation);
    if (!page) return unexpected(std::move(page).error());
    append_chart_page(bars, page->out, request.count);
    if (!page->more || bars.size() >= request.count || !page->next_key) break;
    continuation = std::move(page->next_key);
  }
  return bars;
}

Result<Json, ClientError> BrokerClient::stock_balance(std::string_view account) {
  return out_of(endpoints::stock_balance, Json{{"InputAccNo", account}});
}

Result<Json, ClientError> BrokerClient::deposit_inquiry(std::string_view account) {
  return out_of(endpoints::deposit_inquiry, Json{{"InputAccNo", account}});
}

Result<Json, ClientError> BrokerClient::order(const Endpoint& endpoint, const Json& order,
                                              bool dry_run, bool with_note) {
  if (auto guard = check_trading(dry_run); !guard) return unexpected(std::move(guard).error());
  if (dry_run) {
    Json result = {{"dry_run", true}, {"would_send", order}};
    if (with_note) result["note"] = dry_run_note;
    return result;
  }
  return out_of(endpoint, order);
}

Result<Json, ClientError> BrokerClient::place_cash_order(const Json& order_value, bool dry_run) {
  return order(endpoints::cash_order, order_value, dry_run, true);
}

Result<Json, ClientError> BrokerClient::revise_cash_order(const Json& order_value, bool dry_run) {
  return order(endpoints::revise_order, order_value, dry_run, false);
}

Result<Json, ClientError> BrokerClient::cancel_cash_order(const Json& order_value, bool dry_run) {
  return order(endpoints::cancel_order, order_value, dry_run, false);
}

}  // namespace tevra
