#include "core/normalize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/events.h"
#include "core/text.h"

namespace tevra {

namespace {

// Alias lists, tried left to right.
constexpr std::string_view k_symbol[] = {"Iscd1", "Iscd", "shcode", "ShCode", "Symbol"};
constexpr std::string_view k_quote_name[] = {"Hname", "HName", "Name", "PrdtName"};
constexpr std::string_view k_search_name[] = {"Hname", "HName", "Name", "KorName"};
constexpr std::string_view k_search_market[] = {"MrktName", "Market", "ExchName"};
constexpr std::string_view k_quote_price[] = {"Prpr", "StckPrpr", "Price", "now"};
constexpr std::string_view k_quote_change[] = {"PrdyVrss", "Change", "diff"};
constexpr std::string_view k_quote_change_rate[] = {"PrdyCtrt", "ChangeRate", "rate"};
constexpr std::string_view k_quote_volume[] = {"Vol", "AcmlVol", "Volume", "TotVol"};
constexpr std::string_view k_quote_open[] = {"Oprc", "OpngPrc", "Open"};
constexpr std::string_view k_quote_high[] = {"Hprc", "HgprPrc", "High"};
constexpr std::string_view k_quote_low[] = {"Lprc", "LwprPrc", "Low"};
constexpr std::string_view k_chart_date[] = {"Date", "date", "bsop_date"};
constexpr std::string_view k_chart_time[] = {"Time", "time"};
constexpr std::string_view k_chart_open[] = {"Oprc", "Open"};
constexpr std::string_view k_chart_high[] = {"Hprc", "High"};
constexpr std::string_view k_chart_low[] = {"Lprc", "Low"};
constexpr std::string_view k_chart_close[] = {"Prpr", "Close", "ClsPrc"};
constexpr std::string_view k_chart_volume[] = {"Vol", "Volume"};
constexpr std::string_view k_chart_value[] = {"TrPbmn", "Value"};
// Order-book aliases are these stems followed by the level number 1 to 10.
constexpr std::string_view k_bid_price[] = {"Bidp", "BidPrice"};
constexpr std::string_view k_bid_quantity[] = {"Bidrem", "BidQty"};
constexpr std::string_view k_ask_price[] = {"Askp", "AskPrice"};
constexpr std::string_view k_ask_quantity[] = {"Askrem", "AskQty"};
constexpr int k_book_levels = 10;

const Json* find_member(const Json& row, std::string_view name) {
  if (!row.is_object()) return nullptr;
  const auto it = row.find(name);
  return it == row.end() ? nullptr : &*it;
}

// The text trimmed, with every thousands separator removed. Short texts (every realistic
// number) are copied into `buffer`, longer ones into `spill`.
struct NumericText {
  std::array<char, 64> buffer;
  std::string spill;

  std::string_view of(const std::string& text) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.size() > buffer.size()) {
      spill.clear();
      for (const char ch : trimmed) {
        if (ch != ',') spill.push_back(ch);
      }
      return spill;
    }
    size_t length = 0;
    for (const char ch : trimmed) {
      if (ch != ',') buffer[length++] = ch;
    }
    return std::string_view(buffer.data(), length);
  }
};

// Optional sign, digits with an optional point, optional exponent; inf, infinity and nan in any
// case. from_chars knows all of these except a leading plus and refuses none of the rest but
// "nan(...)", which is no number here.
std::optional<double> parse_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as an infinity, underflow as zero, as a correctly rounding reader gives.
    const bool negative = text.starts_with('-');
    const auto exponent = text.find_first_of("eE");
    const bool tiny =
        exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<int64_t> parse_integer(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  int64_t value;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int64_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

// Debug rendering of a scalar payload, for the warning event.
std::string debug_rendering(const Json& payload) {
  if (payload.is_string()) return "String(" + to_compact(payload) + ")";
  if (payload.is_boolean()) return "Bool(" + to_compact(payload) + ")";
  return "Number(" + to_compact(payload) + ")";
}

std::optional<std::string> symbol_of(const Json& row) {
  auto symbol = text_field(row, k_symbol);
  if (symbol) return strip_market_prefix(*symbol);
  return std::nullopt;
}

std::optional<BookLevel> book_level(const Json& row, Aliases price_stems, Aliases quantity_stems,
                                    int level) {
  const std::string number = std::to_string(level);
  std::string price_names[2], quantity_names[2];
  std::string_view price_views[2], quantity_views[2];
  for (size_t i = 0; i < 2; ++i) {
    price_names[i] = std::string(price_stems[i]) + number;
    quantity_names[i] = std::string(quantity_stems[i]) + number;
    price_views[i] = price_names[i];
    quantity_views[i] = quantity_names[i];
  }
  BookLevel result{number_field(row, price_views), integer_field(row, quantity_views)};
  if (result.price == 0.0 && result.quantity == 0) return std::nullopt;
  return result;
}

// Visits the rows of a payload as out_rows lists them, without copying them.
template <typename Visit>
void for_each_row(const Json& payload, Visit visit) {
  if (payload.is_array()) {
    for (const auto& row : payload) visit(row);
  } else if (payload.is_object()) {
    visit(payload);
  } else if (!payload.is_null() && events_wanted()) {
    emit_event({EventLevel::Warn,
                "tevra_core::normalize",
                "정규화: Out이 배열/객체가 아님 — 빈 결과로 처리",
                {{"kind", debug_rendering(payload)}}});
  }
}

}  // namespace

std::optional<std::string> text_field(const Json& row, Aliases aliases) {
  for (const auto alias : aliases) {
    const Json* value = find_member(row, alias);
    if (value == nullptr || !value->is_string()) continue;
    const auto trimmed = trim_unicode(value->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

double number_field(const Json& row, Aliases aliases) {
  for (const auto alias : aliases) {
    const Json* value = find_member(row, alias);
    if (value == nullptr) continue;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
      NumericText text;
      if (auto parsed = parse_float(text.of(value->get_ref<const std::string&>()))) return *parsed;
    }
  }
  return 0.0;
}

int64_t integer_field(const Json& row, Aliases aliases) {
  for (const auto alias : aliases) {
    const Json* value = find_member(row, alias);
    if (value == nullptr) continue;
    if (value->is_number_unsigned()) {
      const auto number = value->get<uint64_t>();
      if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(number);
      }
    } else if (value->is_number_integer()) {
      return value->get<int64_t>();
    } else if (value->is_string()) {
      NumericText text;
      if (auto parsed = parse_integer(text.of(value->get_ref<const std::string&>())))
        return *parsed;
    }
  }
  return saturating_round(number_field(row, aliases));
}

std::string strip_market_prefix(std::string_view text) {
  if (text.starts_with("N-") || text.starts_with("U-")) text.remove_prefix(2);
  return std::string(text);
}

std::vector<Json> out_rows(const Json& payload) {
  std::vector<Json> rows;
  for_each_row(payload, [&](const Json& row) { rows.push_back(row); });
  return rows;
}

Quote normalize_quote(const Json& row, std::string_view fallback_symbol) {
  Quote quote;
  quote.symbol = symbol_of(row).value_or(std::string(fallback_symbol));
  quote.name = text_field(row, k_quote_name);
  quote.price = number_field(row, k_quote_price);
  quote.change = number_field(row, k_quote_change);
  quote.change_rate = number_field(row, k_quote_change_rate);
  quote.volume = integer_field(row, k_quote_volume);
  quote.open = number_field(row, k_quote_open);
  quote.high = number_field(row, k_quote_high);
  quote.low = number_field(row, k_quote_low);
  return quote;
}

std::vector<Quote> normalize_quotes(const Json& payload) {
  std::vector<Quote> quotes;
  for_each_row(payload, [&](const Json& row) { quotes.push_back(normalize_quote(row, "")); });
  return quotes;
}

std::vector<SearchItem> normalize_search(const Json& payload) {
  std::vector<SearchItem> items;
  for_each_row(payload, [&](const Json& row) {
    auto symbol = symbol_of(row);
    if (!symbol) return;
    items.push_back({std::move(*symbol), text_field(row, k_search_name).value_or(""),
                     text_field(row, k_search_market)});
  });
  return items;
}

OrderBook normalize_order_book(const Json& payload, std::string_view requested_symbol) {
  OrderBook book;
  book.symbol = strip_market_prefix(requested_symbol);
  for (int level = 1; level <= k_book_levels; ++level) {
    if (auto bid = book_level(payload, k_bid_price, k_bid_quantity, level))
      book.bids.push_back(*bid);
    if (auto ask = book_level(payload, k_ask_price, k_ask_quantity, level))
      book.asks.push_back(*ask);
  }
  return book;
}

std::vector<ChartRow> normalize_chart(const Json& payload) {
  std::vector<ChartRow> rows;
  if (payload.is_array()) rows.reserve(payload.size());
  for_each_row(payload, [&](const Json& row) {
    ChartRow bar;
    bar.date = text_field(row, k_chart_date).value_or("");
    bar.time = text_field(row, k_chart_time);
    bar.open = number_field(row, k_chart_open);
    bar.high = number_field(row, k_chart_high);
    bar.low = number_field(row, k_chart_low);
    bar.close = number_field(row, k_chart_close);
    bar.volume = integer_field(row, k_chart_volume);
    const double value = number_field(row, k_chart_value);
    if (value != 0.0) bar.value = value;
    rows.push_back(std::move(bar));
  });
  return rows;
}

}  // namespace tevra
