/*
 * Turns the broker's JSON rows into Quote, SearchItem, OrderBook and ChartRow values. Each field
 * is read from the first of several alias member names that holds a usable value; numbers may
 * arrive as JSON numbers or as text with thousands separators, and a field with no usable alias
 * reads as zero, empty or absent. Text numbers go first through plain_whole_number, a fast path
 * for sign, digits and commas, and only otherwise through NumericText with parse_float or
 * parse_integer. Quotes, search items and order books look aliases up one at a time through
 * NamedMembers; chart rows collect all their members in one merge walk of the row against the
 * sorted alias table k_chart_slots.
 */
#include "core/normalize.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "base/events.h"
#include "base/text.h"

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
// With the stems above, level 3's bid price is read from "Bidp3", then "BidPrice3".
constexpr int k_book_levels = 10;

// The text trimmed, with every thousands separator removed. Short texts (every realistic
// number) are copied into `buffer`, longer ones into `spill`.
struct NumericText {
  // Commas only shorten the text, so any trimmed text of up to 64 bytes fits here.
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
    // The view points into this object's buffer or spill, so it is valid only while the
    // NumericText lives and until its next call of of().
    return std::string_view(buffer.data(), length);
  }
};

// Optional sign, digits with an optional point, optional exponent; inf, infinity and nan in any
// case. from_chars knows all of these except a leading plus and refuses none of the rest but
// "nan(...)", which is no number here.
std::optional<double> parse_float(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // After one plus only the number itself may follow: "+5" reads 5, while "+-5" and "++5" are
    // refused.
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // "nan(...)" is refused by its parenthesis; an empty text or a lone "+" by the empty check.
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Trailing characters refuse the whole text: "12abc" is not 12.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as an infinity, underflow as zero, as a correctly rounding reader gives.
    const bool negative = text.starts_with('-');
    const auto exponent = text.find_first_of("eE");
    const bool tiny =
        exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
    // For example "1e400" reads as infinity and "-1e-400" as -0.0.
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
    // "+-5" is refused here; "++5" fails in from_chars, which takes no plus sign.
    if (text.starts_with('-')) return std::nullopt;
  }
  // A lone sign is no number.
  if (text.empty() || text == "-") return std::nullopt;
  int64_t value;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Values beyond the int64 range fail with out_of_range and read as nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Texts of only a sign, digits and separators, as nearly every number arrives, are read without
// the general parsers. Up to 18 digits keep the magnitude exact in 64 bits, so it converts to the
// double that a correctly rounding parser reads.
struct WholeNumber {
  uint64_t magnitude = 0;
  bool negative = false;

  // "-0" gives -0.0 here and 0 from as_integer.
  double as_double() const {
    const auto number = static_cast<double>(magnitude);
    return negative ? -number : number;
  }
  int64_t as_integer() const {
    const auto number = static_cast<int64_t>(magnitude);
    return negative ? -number : number;
  }
};

std::optional<WholeNumber> plain_whole_number(std::string_view text) {
  WholeNumber number;
  size_t at = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    // Example: "-1,234" gives magnitude 1234, negative; commas are skipped wherever they stand, so
    // "1,,2" reads 12.
    number.negative = text[0] == '-';
    at = 1;
  }
  size_t digits = 0;
  for (; at < text.size(); ++at) {
    // Characters below '0' wrap to large unsigned values, so the single comparison below rejects
    // everything but digits.
    const unsigned digit = static_cast<unsigned char>(text[at]) - unsigned{'0'};
    if (digit < 10) {
      number.magnitude = number.magnitude * 10 + digit;  // wraps only beyond 19 digits, refused
      ++digits;
    } else if (text[at] != ',') {
      return std::nullopt;
    }
  }
  // A lone sign has no digits; texts of 19 or more digits fall through to the general parsers.
  if (digits == 0 || digits > 18) return std::nullopt;
  return number;
}

int64_t saturating_round(double value) {
  // NaN reads 0; std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is the first double past the int64 range; it and anything beyond, infinity included,
  // saturate, so 1e19 gives the int64 maximum.
  if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (rounded < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

// Debug rendering of a scalar payload, for the warning event.
std::string debug_rendering(const Json& payload) {
  // Reached only for non-null scalars, so whatever is neither string nor boolean is a number.
  if (payload.is_string()) return "String(" + to_compact(payload) + ")";
  if (payload.is_boolean()) return "Bool(" + to_compact(payload) + ")";
  return "Number(" + to_compact(payload) + ")";
}

std::optional<std::string> symbol_of(const Json& row) {
  auto symbol = text_field(row, k_symbol);
  // "N-005930" reads "005930"; a row without a usable symbol alias gives nothing.
  if (symbol) return strip_market_prefix(*symbol);
  return std::nullopt;
}

std::optional<BookLevel> book_level(const Json& row, Aliases price_stems, Aliases quantity_stems,
                                    int level) {
  const std::string number = std::to_string(level);
  // Each stem list must hold at least two stems; the names live here so the views stay valid
  // through both reads.
  std::string price_names[2], quantity_names[2];
  std::string_view price_views[2], quantity_views[2];
  for (size_t i = 0; i < 2; ++i) {
    price_names[i] = std::string(price_stems[i]) + number;
    quantity_names[i] = std::string(quantity_stems[i]) + number;
    price_views[i] = price_names[i];
    quantity_views[i] = quantity_names[i];
  }
  BookLevel result{number_field(row, price_views), integer_field(row, quantity_views)};
  // A level whose price and quantity both read zero, whether missing or sent as zero, is left out.
  if (result.price == 0.0 && result.quantity == 0) return std::nullopt;
  return result;
}

// Visits the rows of a payload without copying them: null → none; array → its elements; object →
// itself; anything else → none, with a warning event.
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

// The readers below take the candidate members of one field in alias order: anything indexable
// that yields the member for each alias, or null where the row lacks it.
template <typename Members>
std::optional<std::string> text_of(const Members& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    const Json* value = members[i];
    // Non-string members and strings that trim to nothing pass to the next alias; numbers are not
    // turned into text.
    if (value == nullptr || !value->is_string()) continue;
    const auto trimmed = trim_unicode(value->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

template <typename Members>
double number_of(const Members& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    const Json* value = members[i];
    if (value == nullptr) continue;
    // A JSON number is taken at once; a string that neither fast path nor parse_float reads moves
    // on to the next alias. "1,234.5" misses the fast path at the point and reads 1234.5 once
    // separators are removed.
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) {
      const auto& text = value->get_ref<const std::string&>();
      if (const auto whole = plain_whole_number(text)) return whole->as_double();
      NumericText numeric;
      if (auto parsed = parse_float(numeric.of(text))) return *parsed;
    }
  }
  // No alias held a readable number.
  return 0.0;
}

template <typename Members>
int64_t integer_of(const Members& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    const Json* value = members[i];
    if (value == nullptr) continue;
    if (value->is_number_unsigned()) {
      const auto number = value->get<uint64_t>();
      // An unsigned value above the int64 maximum passes on to the next alias here.
      if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(number);
      }
    } else if (value->is_number_integer()) {
      return value->get<int64_t>();
    } else if (value->is_string()) {
      const auto& text = value->get_ref<const std::string&>();
      if (const auto whole = plain_whole_number(text)) return whole->as_integer();
      NumericText numeric;
      if (auto parsed = parse_integer(numeric.of(text))) return *parsed;
    }
  }
  // No alias held a whole number: the aliases are read again as floats and rounded, so "12.7"
  // gives 13, and nothing readable gives 0.
  return saturating_round(number_of(members));
}

// Looks each alias up only when asked, as the first usable alias usually ends the search.
struct NamedMembers {
  const Json& row;
  Aliases aliases;

  size_t size() const { return aliases.size(); }
  // Each call looks the alias up again; integer_of's fallback to number_of repeats the lookups.
  const Json* operator[](size_t i) const { return find_member(row, aliases[i]); }
};

// Chart rows come by the thousand, so their members are gathered in one pass instead: the row's
// members and the sorted alias names are both in ascending byte order, and are walked side by side.
template <typename>
constexpr bool is_ordered_map = false;
template <typename Key, typename Value, typename Allocator>
constexpr bool is_ordered_map<std::map<Key, Value, std::less<>, Allocator>> = true;
template <typename Key, typename Value, typename Allocator>
constexpr bool is_ordered_map<std::map<Key, Value, std::less<Key>, Allocator>> = true;
// The merge walk in chart_members needs this: a std::map with a less comparator iterates keys in
// ascending order, which for char strings is byte order.
static_assert(is_ordered_map<Json::object_t>,
              "chart rows are read in one pass that needs members kept in ascending byte order");
// Indexes k_chart_fields and the outer array of ChartMembers.
enum ChartField : uint8_t { Date, Time, Open, High, Low, Close, Volume, Value, ChartFieldCount };
constexpr Aliases k_chart_fields[ChartFieldCount] = {k_chart_date,   k_chart_time, k_chart_open,
                                                     k_chart_high,   k_chart_low,  k_chart_close,
                                                     k_chart_volume, k_chart_value};

// rank is the alias's position in its field's list, so alias priority survives the sort by name.
struct AliasSlot {
  std::string_view name;
  uint8_t field = 0;
  uint8_t rank = 0;
};

// 18 names with the lists above; the longest list holds 3.
constexpr size_t chart_alias_count() {
  size_t count = 0;
  for (const auto aliases : k_chart_fields) count += aliases.size();
  return count;
}

constexpr size_t longest_chart_alias_list() {
  size_t longest = 0;
  for (const auto aliases : k_chart_fields) longest = std::max(longest, aliases.size());
  return longest;
}

constexpr auto chart_alias_slots() {
  std::array<AliasSlot, chart_alias_count()> slots{};
  size_t n = 0;
  for (uint8_t field = 0; field < ChartFieldCount; ++field) {
    for (uint8_t rank = 0; rank < k_chart_fields[field].size(); ++rank) {
      slots[n++] = {k_chart_fields[field][rank], field, rank};
    }
  }
  // Sorted in the same byte order that compare_names uses and the row's members follow.
  std::sort(slots.begin(), slots.end(), [](auto a, auto b) { return a.name < b.name; });
  return slots;
}
constexpr auto k_chart_slots = chart_alias_slots();
// A duplicate name would reach only one field, since the walk moves past a slot once it matches.
static_assert(std::adjacent_find(k_chart_slots.begin(), k_chart_slots.end(),
                                 [](auto a, auto b) { return a.name == b.name; }) ==
                  k_chart_slots.end(),
              "a member name can serve only one chart field");

using ChartMembers =
    std::array<std::array<const Json*, longest_chart_alias_list()>, ChartFieldCount>;

// Byte order, as the row's members are kept in. Names are short and mostly differ early, so a
// plain loop beats a call to a general comparison.
int compare_names(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A proper prefix sorts first: "Low" before "Lowp".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ChartMembers chart_members(const Json& row) {
  ChartMembers found{};
  // A non-object row leaves every pointer null, so its fields read as defaults.
  if (!row.is_object()) return found;
  const auto* slot = k_chart_slots.begin();
  for (auto member = row.cbegin(); member != row.cend(); ++member) {
    const std::string_view name = member.key();
    int order = -1;
    while (slot != k_chart_slots.end() && (order = compare_names(slot->name, name)) < 0) ++slot;
    // No slot sorts at or after this name, so no later member can match.
    if (slot == k_chart_slots.end()) break;
    if (order == 0) {
      // Example: member "Close" meets its slot, field Close with rank 1, behind "Prpr".
      found[slot->field][slot->rank] = &member.value();
      ++slot;
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> text_field(const Json& row, Aliases aliases) {
  return text_of(NamedMembers{row, aliases});
}

double number_field(const Json& row, Aliases aliases) {
  return number_of(NamedMembers{row, aliases});
}

int64_t integer_field(const Json& row, Aliases aliases) {
  return integer_of(NamedMembers{row, aliases});
}

std::string strip_market_prefix(std::string_view text) {
  if (text.starts_with("N-") || text.starts_with("U-")) text.remove_prefix(2);
  return std::string(text);
}

Quote normalize_quote(const Json& row, std::string_view fallback_symbol) {
  Quote quote;
  // A row without a symbol alias takes the caller's fallback; missing prices read 0.0 and a
  // missing volume 0.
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
  // No fallback here, so a row without a symbol gets an empty one.
  for_each_row(payload, [&](const Json& row) { quotes.push_back(normalize_quote(row, "")); });
  return quotes;
}

std::vector<SearchItem> normalize_search(const Json& payload) {
  std::vector<SearchItem> items;
  for_each_row(payload, [&](const Json& row) {
    auto symbol = symbol_of(row);
    // Rows without a symbol are dropped; a missing name becomes empty and a missing market stays
    // absent.
    if (!symbol) return;
    items.push_back({std::move(*symbol), text_field(row, k_search_name).value_or(""),
                     text_field(row, k_search_market)});
  });
  return items;
}

OrderBook normalize_order_book(const Json& payload, std::string_view requested_symbol) {
  OrderBook book;
  // The symbol comes from the request, not the payload, and the whole payload is read as one row.
  book.symbol = strip_market_prefix(requested_symbol);
  // Levels are tried 1 to 10 and empty ones skipped, so a position in bids or asks need not equal
  // its level.
  for (int level = 1; level <= k_book_levels; ++level) {
    if (auto bid = book_level(payload, k_bid_price, k_bid_quantity, level))
      book.bids.push_back(*bid);
    if (auto ask = book_level(payload, k_ask_price, k_ask_quantity, level))
      book.asks.push_back(*ask);
  }
  return book;
}

ChartRow normalize_chart_row(const Json& row) {
  const ChartMembers members = chart_members(row);
  ChartRow bar;
  // A missing date reads as empty text; a missing time stays absent.
  bar.date = text_of(members[Date]).value_or("");
  bar.time = text_of(members[Time]);
  bar.open = number_of(members[Open]);
  bar.high = number_of(members[High]);
  bar.low = number_of(members[Low]);
  bar.close = number_of(members[Close]);
  bar.volume = integer_of(members[Volume]);
  const double value = number_of(members[Value]);
  // A zero or missing value leaves value unset; the two cannot be told apart.
  if (value != 0.0) bar.value = value;
  return bar;
}

void append_chart_page(std::vector<ChartRow>& rows, const Json& page, size_t limit) {
  if (page.is_array()) {
    for (const auto& row : page) {
      // Stops once rows holds limit entries, counting rows from earlier pages; a limit of zero
      // adds none.
      if (rows.size() >= limit) return;
      rows.push_back(normalize_chart_row(row));
    }
  } else if (!page.is_null() && rows.size() < limit) {
    // Any other non-null page, scalars included, counts as one row; a non-object page reads as a
    // row of defaults.
    rows.push_back(normalize_chart_row(page));
  }
}

}  // namespace tevra
