/*
 * Serves brokerage requests from memory, keyed by path, with fictional listings, generated chart
 * bars, issued tokens and a book of open orders. Brokerage::handle records each request's count
 * and last headers and body, then either sends a configured fault or passes the request to answer.
 * answer issues tokens on the token path, and for every other path it checks the bearer token and
 * the "In" object before transaction dispatches by path. Counts, last requests, faults, tokens,
 * orders and chart timings are shared members, and each access to them in this file takes mutex_.
 * Callers must get a token first, because every other path answers 401 until they do.
 */
#include "sandbox/brokerage.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/json_io.h"
#include "core/market.h"

namespace sandbox {

namespace {

// The brokerage's paths, spelled here on their own rather than taken from the client's table, so
// that a wrong path on either side fails the tests that talk across.
namespace paths {
constexpr std::string_view token = "/oauth2/token";
constexpr std::string_view ticker_search = "/api/v1/quote/kr-stock/inquiry/stock-ticker";
constexpr std::string_view current_price = "/api/v1/quote/kr-stock/inquiry/price";
constexpr std::string_view multi_price = "/api/v1/quote/kr-stock/inquiry/multiprice";
constexpr std::string_view order_book = "/api/v1/quote/kr-stock/inquiry/orderbook";
constexpr std::string_view stock_balance = "/api/v1/trading/kr-stock/inquiry/balance";
constexpr std::string_view deposit_inquiry = "/api/v1/trading/kr-stock/inquiry/deposit";
constexpr std::string_view cash_order = "/api/v1/trading/kr-stock/order/cash";
constexpr std::string_view revise_order = "/api/v1/trading/kr-stock/order/revise";
constexpr std::string_view cancel_order = "/api/v1/trading/kr-stock/order/cancel";

struct Chart {
  std::string_view path;
  tevra::ChartPeriod period;
};
// chart_period_of searches this table, so a path missing from it falls through to the later checks
// in transaction and ends as a 404.
constexpr Chart charts[] = {
    {"/api/v1/quote/kr-chart/tick", tevra::ChartPeriod::Tick},
    {"/api/v1/quote/kr-chart/min", tevra::ChartPeriod::Min},
    {"/api/v1/quote/kr-chart/day", tevra::ChartPeriod::Day},
    {"/api/v1/quote/kr-chart/week", tevra::ChartPeriod::Week},
    {"/api/v1/quote/kr-chart/month", tevra::ChartPeriod::Month},
};
}  // namespace paths

// Every derived figure (change, rate, tick size, order book, chart bars, holdings) is computed
// from price, previous_close and volume.
struct Listing {
  std::string_view code;
  std::string_view name;
  std::string_view market;
  int64_t price;
  int64_t previous_close;
  int64_t volume;
};

// Fictional listings with realistic prices.
constexpr Listing k_listings[] = {
    {"005930", "한빛전자", "KOSPI", 70000, 69500, 12345678},
    {"000660", "누리반도체", "KOSPI", 131500, 133000, 3456789},
    {"035420", "미르포털", "KOSPI", 189000, 187500, 654321},
    {"051910", "가람화학", "KOSPI", 402500, 398000, 234567},
    {"068270", "다온바이오", "KOSPI", 176300, 178100, 876543},
    {"005380", "별솔자동차", "KOSPI", 241000, 239500, 543210},
    {"015760", "푸른에너지", "KOSPI", 21850, 21700, 2109876},
    {"097950", "새봄식품", "KOSPI", 312000, 315500, 45678},
    {"036570", "미르게임즈", "KOSPI", 214500, 212000, 123456},
    {"017670", "하늬통신", "KOSPI", 51200, 51300, 987654},
    {"263750", "온새미로보틱스", "KOSDAQ", 48950, 47600, 3210987},
    {"293490", "라온게임즈", "KOSDAQ", 22400, 22650, 1543210},
};

// With 100 rows a page, the 2400 bars make 24 pages. The page at offset 2300 is the last one and
// answers cont_yn N.
constexpr int k_chart_bars = 2400;      // bars available per symbol and period
// A tick session is 390 * 60 = 23400 one-second bars. Since that exceeds k_chart_bars, every tick
// bar falls on the last session.
constexpr int k_session_minutes = 390;  // 09:00 to 15:30
constexpr int k_chart_page_rows = 100;

// "12,345,678"
std::string grouped(int64_t value) {
  // The digits are grouped without the sign, and the sign is put back at the end, so -1500 becomes
  // "-1,500".
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before digit i when the digits from i to the end are a multiple of three. For
    // "12345678" (size 8) that is before i = 2 and i = 5.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return value < 0 ? "-" + out : out;
}

const Listing* find_listing(std::string_view code) {
  // Dropping the prefix lets "N-005930" find the same listing, while quote_row still echoes the
  // code as it was requested.
  if (code.starts_with("N-") || code.starts_with("U-")) code.remove_prefix(2);
  for (const auto& listing : k_listings) {
    if (listing.code == code) return &listing;
  }
  return nullptr;
}

// For example, 70000 gives 50, 131500 gives 500 and 9990 gives 10.
int64_t tick_size(int64_t price) { return price >= 100000 ? 500 : price >= 10000 ? 50 : 10; }

Json quote_row(const Listing& listing, std::string_view requested_code) {
  const int64_t change = listing.price - listing.previous_close;
  char rate[32];
  // For 005930, change = 70000 - 69500 = 500, and 100 * 500 / 69500 = 0.719..., which prints as
  // "0.72".
  std::snprintf(rate, sizeof rate, "%.2f",
                100.0 * static_cast<double>(change) / static_cast<double>(listing.previous_close));
  // The open is one tick above the previous close, and the high and low sit two ticks outside the
  // wider of price and close. For 005930 (tick 50) that gives 69550, 70100 and 69400.
  const int64_t tick = tick_size(listing.price);
  return {{"Iscd1", requested_code},
          {"Hname", listing.name},
          {"Prpr", grouped(listing.price)},
          {"PrdyVrss", std::to_string(change)},
          {"PrdyCtrt", rate},
          {"AcmlVol", grouped(listing.volume)},
          {"Oprc", grouped(listing.previous_close + tick)},
          {"Hprc", grouped(std::max(listing.price, listing.previous_close) + 2 * tick)},
          {"Lprc", grouped(std::min(listing.price, listing.previous_close) - 2 * tick)}};
}

// Ask level n is n ticks above the price, while bid level 1 is the price itself and each deeper
// bid is one tick lower. For 005930, volume % 997 is 824, so Askrem1 is 1824.
Json order_book_row(const Listing& listing) {
  Json row = Json::object();
  const int64_t tick = tick_size(listing.price);
  for (int level = 1; level <= 10; ++level) {
    const std::string n = std::to_string(level);
    row["Askp" + n] = listing.price + level * tick;
    row["Askrem" + n] = 1000 * level + listing.volume % 997;
    row["Bidp" + n] = listing.price - (level - 1) * tick;
    row["Bidrem" + n] = 1200 * level + listing.volume % 991;
  }
  return row;
}

// Days since 1970-01-01 to a civil date, after Howard Hinnant's algorithm.
std::string civil_date(int64_t days) {
  // Days are shifted so the count starts at 0000-03-01, putting the leap day at the end of each
  // computed year. An era is 400 years, or 146097 days. Day 0 prints "19700101".
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[64];  // room for any three 64-bit numbers
  std::snprintf(text, sizeof text, "%04lld%02lld%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d));
  return text;
}

// Day 20802 is a Tuesday, because day 0 is a Thursday and 20802 % 7 = 5.
constexpr int64_t k_last_session = 20802;  // 2026-12-15, a Tuesday
constexpr int64_t k_last_weekday = 1;      // Monday is 0

// Business days only: bar i of a day chart lies this many calendar days before the last session.
int64_t business_days_back(int i) {
  // Because the last session is a Tuesday, rest values 0 and 1 stay within its week, and larger
  // rests cross a weekend and add 2. For example, i = 2 gives 4 days back (the Friday), and i = 5
  // gives 7 days back.
  const int64_t rest = i % 5;
  return (i / 5) * 7 + rest + (rest > k_last_weekday ? 2 : 0);
}

// Bar i counts back from the latest (i = 0).
Json chart_row(const Listing& listing, tevra::ChartPeriod period, int i) {
  const int64_t tick = tick_size(listing.price);
  // The close swings within ten ticks of the listing price and the open within three ticks of the
  // close. At i = 0 for 005930, that gives close 69500 and open 69350.
  const int64_t close = listing.price + ((i * 37) % 21 - 10) * tick;
  const int64_t open = close + ((i * 13) % 7 - 3) * tick;
  const int64_t volume = listing.volume / 10 + (i * 7919) % 100000;
  Json row = {{"Oprc", grouped(open)},
              {"Hprc", grouped(std::max(open, close) + tick)},
              {"Lprc", grouped(std::min(open, close) - tick)},
              {"Prpr", grouped(close)},
              {"Vol", grouped(volume)},
              {"TrPbmn", grouped(volume * close)}};
  using P = tevra::ChartPeriod;
  if (period == P::Tick || period == P::Min) {
    // Minute bars run back through earlier sessions; tick bars stay within the last one.
    const int per_session = period == P::Tick ? k_session_minutes * 60 : k_session_minutes;
    // within is the bar's place in its session, and i / per_session selects the session. Minute
    // bar 390 therefore lands on the Monday before the last session, at 15:30.
    const int within = i % per_session;
    // Times count back from 15:30:00. Minute bar 389 gives 090100, and tick bar 23399 gives
    // 090001.
    const int seconds = 15 * 3600 + 30 * 60 - within * (period == P::Tick ? 1 : 60);
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    row["Date"] = civil_date(k_last_session - business_days_back(i / per_session));
    row["Time"] = time;
  } else if (period == P::Day) {
    row["Date"] = civil_date(k_last_session - business_days_back(i));
  } else if (period == P::Week) {
    // Weekly bars are dated from the Monday before the last session, 7 days apart. Monthly bars
    // step back 30 days at a time from 14 days before it.
    row["Date"] = civil_date(k_last_session - 1 - 7 * i);
  } else {
    row["Date"] = civil_date(k_last_session - 14 - 30 * i);
  }
  return row;
}

std::optional<tevra::ChartPeriod> chart_period_of(std::string_view target) {
  for (const auto& chart : paths::charts) {
    if (chart.path == target) return chart.period;
  }
  return std::nullopt;
}

// The -1 result makes url_decode copy a malformed escape such as "%zz" unchanged.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string url_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      // The two hex digits make one byte, so "%41" becomes 'A'. A '%' without two following hex
      // digits is copied as it stands.
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The pieces of a form body between its '&'s, as they stand and in order.
std::vector<std::string_view> form_pairs(std::string_view body) {
  std::vector<std::string_view> pairs;
  // Empty pieces are kept. For example, "a=1&&b&" gives "a=1", "", "b" and "", and an empty body
  // gives a single empty piece.
  for (size_t amp = body.find('&'); amp != std::string_view::npos; amp = body.find('&')) {
    pairs.push_back(body.substr(0, amp));
    body.remove_prefix(amp + 1);
  }
  pairs.push_back(body);
  return pairs;
}

// A form pair's name, decoded.
std::string pair_name(std::string_view pair) { return url_decode(pair.substr(0, pair.find('='))); }

std::map<std::string, std::string> form_fields(std::string_view body) {
  std::map<std::string, std::string> fields;
  for (const std::string_view pair : form_pairs(body)) {
    // When a name repeats, the later value replaces the earlier one. A name without '=' maps to an
    // empty value.
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    fields[pair_name(pair)] = eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1));
  }
  return fields;
}

// The token request's body as the statistics show it: the keys' values hidden, since a user trying
// the sandbox may have real keys stored, and anyone on this computer can read the statistics.
std::string with_keys_hidden(std::string_view body) {
  std::string shown;
  for (const std::string_view pair : form_pairs(body)) {
    // Only the first piece starts at the body's own first byte, so each later piece gets back the
    // '&' that preceded it, and empty pieces keep their place.
    if (pair.data() != body.data()) shown += '&';
    const std::string name = pair_name(pair);
    // Names are compared after decoding, so an encoded spelling of appkey is hidden too.
    shown += name == "appkey" || name == "appsecretkey" ? name + "=(hidden)" : std::string(pair);
  }
  return shown;
}

constexpr const char* k_json_type = "application/json; charset=utf-8";

Reply json_reply(int status, const Json& body) {
  Reply reply;
  reply.status = status;
  // The replace handler writes invalid UTF-8, such as a bad code echoed into an error message, as
  // U+FFFD instead of throwing.
  reply.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  reply.content_type = k_json_type;
  return reply;
}

// The HTTP status is always 200, and the outcome is carried in rsp_cd. A null out, which is what
// order returns on failure, leaves out the "Out" member.
Reply result(const std::string& code, const std::string& message, Json out = nullptr) {
  Json body = {{"rsp_cd", code}, {"rsp_msg", message}};
  if (!out.is_null()) body["Out"] = std::move(out);
  return json_reply(200, body);
}

// A member that is missing or is not a string reads as empty, so a numeric InputIscd1 fails the
// listing lookup.
std::string text_member(const Json& input, const char* name) {
  const tevra::Json* value = tevra::find_member(input, name);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The value must be non-empty and contain only digits and hyphens, so "12-34" and even "-" pass.
bool valid_account(const std::string& account) {
  return !account.empty() && std::all_of(account.begin(), account.end(),
                                         [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

Json holdings() {
  Json rows = Json::array();
  // Quantities are 10, 25 and 40. Each average price is two ticks below the previous close.
  int quantity = 10;
  for (const auto* code : {"005930", "000660", "017670"}) {
    // Dereferencing the result is sound only because each of these codes is listed in k_listings.
    const Listing& listing = *find_listing(code);
    rows.push_back({{"Iscd", listing.code},
                    {"Hname", listing.name},
                    {"HldgQty", std::to_string(quantity)},
                    {"PchsAvgPric", grouped(listing.previous_close - 2 * tick_size(listing.price))},
                    {"Prpr", grouped(listing.price)},
                    {"EvluAmt", grouped(listing.price * quantity)}});
    quantity += 15;
  }
  return rows;
}

}  // namespace

std::optional<Misbehaviour> misbehaviour_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Misbehaviour> k_names[] = {
      {"close", Misbehaviour::Close},
      {"close_if_reused", Misbehaviour::CloseIfReused},
      {"stall", Misbehaviour::Stall},
      {"endless_body", Misbehaviour::EndlessBody},
      {"reset_mid_body", Misbehaviour::ResetMidBody},
  };
  for (const auto& [text, value] : k_names) {
    // Names match exactly and are case-sensitive. An unknown name gives nullopt.
    if (text == name) return value;
  }
  return std::nullopt;
}

Reply Brokerage::handle(const std::string& path, const std::map<std::string, std::string>& headers,
                        const std::string& body) {
  // The fault is copied under the lock so the reply can be built after the lock is released. The
  // request is counted and recorded even when a fault answers it.
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    ++counts_[path];
    last_[path] = {headers, path == paths::token ? with_keys_hidden(body) : body};
    if (const auto it = faults_.find(path); it != faults_.end()) fault = it->second;
  }
  Reply reply;
  // A fault that only sets a delay or an action still gets the normal answer, with the delay and
  // misbehaviour attached below. Without its own status, a fault answers 200.
  if (fault && (fault->status || fault->body || fault->rsp_cd)) {
    reply.status = fault->status.value_or(200);
    if (fault->body) {
      reply.body = *fault->body;
      reply.content_type = "text/plain; charset=utf-8";
    } else {
      reply.body = Json{{"rsp_cd", fault->rsp_cd.value_or("50000")},
                        {"rsp_msg", fault->rsp_msg.value_or("샌드박스 장애 주입")}}
                       .dump(-1, ' ', false);
      reply.content_type = k_json_type;
    }
  } else {
    reply = answer(path, headers, body);
  }
  if (fault) {
    reply.delay = std::chrono::milliseconds(fault->delay_ms.value_or(0));
    reply.misbehaviour = fault->action;
  }
  return reply;
}

Reply Brokerage::answer(const std::string& path, const std::map<std::string, std::string>& headers,
                        const std::string& body) {
  if (path == paths::token) return token(body);
  const auto bearer = headers.find("authorization");
  bool authorized = false;
  // Headers are looked up by their lowercase names. The token must match one already issued
  // exactly, after the seven characters of "Bearer ".
  if (bearer != headers.end() && bearer->second.starts_with("Bearer ")) {
    std::lock_guard lock(mutex_);
    authorized =
        std::find(tokens_.begin(), tokens_.end(), bearer->second.substr(7)) != tokens_.end();
  }
  if (!authorized) return json_reply(401, {{"rsp_cd", "40101"}, {"rsp_msg", "유효하지 않은 토큰"}});

  // With exceptions off, a body that does not parse gives a discarded value, which is_object
  // rejects and which then answers 400.
  const Json request = Json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("In") || !request["In"].is_object()) {
    return json_reply(400, {{"rsp_cd", "40000"}, {"rsp_msg", "요청 형식 오류"}});
  }
  return transaction(path, headers, request["In"]);
}

Reply Brokerage::token(const std::string& body) {
  // operator[] inserts empty values for fields that are missing, so the checks below reject a
  // missing key the same way as an empty one.
  auto fields = form_fields(body);
  if (fields["grant_type"] != "client_credentials" || fields["appkey"].empty() ||
      fields["appsecretkey"].empty()) {
    return json_reply(401, {{"error", "invalid_client"},
                            {"error_description", "appkey/appsecretkey가 필요합니다"}});
  }
  std::lock_guard lock(mutex_);
  // The counter makes each token unique, even for the same appkey. Tokens stay valid as long as
  // the Brokerage exists, and expires_in is not enforced.
  std::string token = "sbx-" + std::to_string(next_token_++) + "-" +
                      std::to_string(std::hash<std::string>{}(fields["appkey"]) % 1000000);
  tokens_.push_back(token);
  return json_reply(200,
                    {{"access_token", token}, {"token_type", "Bearer"}, {"expires_in", 86400}});
}

Reply Brokerage::transaction(const std::string& path,
                             const std::map<std::string, std::string>& headers, const Json& input) {
  const std::string code = text_member(input, "InputIscd1");
  // An unknown code still answers HTTP 200, with rsp_cd 40010.
  if (path == paths::current_price || path == paths::order_book) {
    const Listing* listing = find_listing(code);
    if (listing == nullptr) return result("40010", "종목코드 오류: " + code);
    return result(
        "00000", "정상처리 되었습니다.",
        path == paths::current_price ? quote_row(*listing, code) : order_book_row(*listing));
  }
  if (path == paths::multi_price) {
    Json rows = Json::array();
    // Each comma-separated code is looked up in turn, and unknown or empty codes are skipped
    // silently. An empty InputIscd1 gives an empty array.
    std::string_view rest = code;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string one(rest.substr(0, comma));
      if (const Listing* listing = find_listing(one)) rows.push_back(quote_row(*listing, one));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return result("00000", "정상처리 되었습니다.", std::move(rows));
  }
  if (path == paths::ticker_search) {
    const std::string query = text_member(input, "InputSearchText");
    Json rows = Json::array();
    for (const auto& listing : k_listings) {
      // An empty query matches nothing. Otherwise a listing matches when its name contains the
      // query bytes or its code starts with them.
      if (!query.empty() &&
          (listing.name.find(query) != std::string_view::npos || listing.code.starts_with(query))) {
        rows.push_back(
            {{"ShCode", listing.code}, {"KorName", listing.name}, {"MrktName", listing.market}});
      }
    }
    return result("00000", "정상처리 되었습니다.", std::move(rows));
  }
  if (const auto period = chart_period_of(path)) {
    // The request is counted before its code is checked, so failed chart requests also raise the
    // peak.
    count_chart_request();
    const Listing* listing = find_listing(code);
    if (listing == nullptr) return result("40010", "종목코드 오류: " + code);
    int offset = 0;
    const auto cont_yn = headers.find("cont_yn");
    const auto cont_key = headers.find("cont_key");
    // Paging applies only when cont_yn is "Y" and cont_key starts with "p". For example, "p300"
    // gives offset 300, and a non-numeric rest gives 0 through atoi.
    if (cont_yn != headers.end() && cont_yn->second == "Y" && cont_key != headers.end() &&
        cont_key->second.starts_with("p")) {
      offset = std::atoi(cont_key->second.c_str() + 1);
    }
    Json rows = Json::array();
    // An offset of 2400 or more yields an empty page. Offset 2300 yields rows 2300 to 2399, and
    // its next value of 2400 answers cont_yn N with no cont_key.
    for (int i = offset; i < std::min(offset + k_chart_page_rows, k_chart_bars); ++i) {
      rows.push_back(chart_row(*listing, *period, i));
    }
    Reply reply = result("00000", "정상처리 되었습니다.", std::move(rows));
    const int next = offset + k_chart_page_rows;
    reply.headers = {{"cont_yn", next < k_chart_bars ? "Y" : "N"}};
    if (next < k_chart_bars) reply.headers.push_back({"cont_key", "p" + std::to_string(next)});
    return reply;
  }
  if (path == paths::stock_balance || path == paths::deposit_inquiry) {
    const std::string account = text_member(input, "InputAccNo");
    if (!valid_account(account)) return result("40100", "계좌번호가 올바르지 않습니다");
    if (path == paths::deposit_inquiry) {
      return result(
          "00000", "정상처리 되었습니다.",
          {{"AccNo", account}, {"DncaTotAmt", "10,000,000"}, {"OrdPsblAmt", "9,300,000"}});
    }
    return result("00000", "정상처리 되었습니다.",
                  {{"AccNo", account}, {"Holdings", holdings()}, {"TotEvluAmt", "6,233,000"}});
  }
  if (path == paths::cash_order || path == paths::revise_order || path == paths::cancel_order) {
    std::string rsp_cd = "00000", rsp_msg = "주문이 접수되었습니다.";
    // order sets rsp_cd and rsp_msg through these references whenever it refuses an order.
    Json out = order(path, input, rsp_cd, rsp_msg);
    return result(rsp_cd, rsp_msg, std::move(out));
  }
  return json_reply(404, {{"rsp_cd", "40400"}, {"rsp_msg", "알 수 없는 경로"}});
}

Json Brokerage::order(const std::string& path, const Json& input, std::string& code,
                      std::string& message) {
  // On failure the lambda sets both outputs and returns a null Json, so the reply carries no
  // "Out".
  const auto fail = [&](const char* c, const char* m) {
    code = c;
    message = m;
    return Json();
  };
  if (!valid_account(text_member(input, "account")))
    return fail("40100", "계좌번호가 올바르지 않습니다");
  const auto quantity = input.find("quantity");
  // Only a JSON integer counts as a quantity, so 5.0 or "5" is refused with 40200.
  const bool has_quantity = quantity != input.end() && quantity->is_number_integer();
  // The lock is taken after the checks that read only input. It guards next_order_ and orders_ for
  // the rest of the call.
  std::lock_guard lock(mutex_);
  char number[16];
  if (path == paths::cash_order) {
    if (find_listing(text_member(input, "symbol")) == nullptr)
      return fail("40010", "종목코드 오류");
    const std::string side = text_member(input, "side");
    if (side != "buy" && side != "sell") return fail("40210", "매매구분 오류(buy/sell)");
    if (!has_quantity || quantity->get<int64_t>() < 1) return fail("40200", "주문수량 오류");
    // Order numbers are zero-padded to ten digits, so 42 becomes "0000000042". The full input is
    // kept under that number.
    std::snprintf(number, sizeof number, "%010d", next_order_++);
    orders_[number] = input;
    return {{"OrdNo", number},
            {"OrdTm", "093000"},
            {"Iscd", text_member(input, "symbol")},
            {"Side", side},
            {"Qty", *quantity}};
  }
  const std::string original = text_member(input, "order_no");
  const auto open = orders_.find(original);
  // Revising or cancelling needs an open order number, and an unknown one answers 40300.
  if (open == orders_.end()) return fail("40300", "원주문번호 없음");
  // A cancel or revision takes a fresh order number of its own.
  std::snprintf(number, sizeof number, "%010d", next_order_++);
  if (path == paths::cancel_order) {
    orders_.erase(open);
    message = "취소주문이 접수되었습니다.";
  } else {
    // A revision moves the stored order to the new number. After that the original number can no
    // longer be revised or cancelled.
    orders_[number] = open->second;
    orders_.erase(original);
    message = "정정주문이 접수되었습니다.";
  }
  return {{"OrdNo", number}, {"OrgOrdNo", original}, {"OrdTm", "093100"}};
}

void Brokerage::set_fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[path] = std::move(fault);
}

void Brokerage::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

Json Brokerage::stats() {
  std::lock_guard lock(mutex_);
  Json last = Json::object();
  for (const auto& [path, request] : last_) {
    last[path] = {{"headers", request.headers}, {"body", request.body}};
  }
  // Counts and last requests are keyed by path, and a token body appears with its keys hidden.
  return {{"counts", counts_}, {"last", std::move(last)}, {"chart_peak_per_second", chart_peak_}};
}

void Brokerage::count_chart_request() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  chart_times_.push_back(now);
  while (now - chart_times_.front() >= std::chrono::seconds(1)) chart_times_.pop_front();
  chart_peak_ = std::max(chart_peak_, static_cast<int>(chart_times_.size()));
}

}  // namespace sandbox
