// Brokerage payloads into the fixed record vocabulary. The same quantity arrives under varying
// member names and as numbers or as text with thousands separators; each field tries its aliases
// in order. Nothing here fails: unusable data becomes the documented default.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_io.h"
#include "core/records.h"

namespace tevra {

using Aliases = std::span<const std::string_view>;

// The first alias holding a non-blank string, trimmed.
std::optional<std::string> text_field(const Json& row, Aliases aliases);
// The first alias holding a number or a numeric text; 0.0 when none does.
double number_field(const Json& row, Aliases aliases);
// The first alias holding an integer (number or text); failing that, number_field rounded half
// away from zero and saturated; 0 when nothing is usable.
int64_t integer_field(const Json& row, Aliases aliases);
// Drops a leading "N-" or "U-".
std::string strip_market_prefix(std::string_view text);

Quote normalize_quote(const Json& row, std::string_view fallback_symbol);
// These two take a payload's rows as null → none; array → its elements; object → itself; anything
// else → none, with a warning event.
std::vector<Quote> normalize_quotes(const Json& payload);
std::vector<SearchItem> normalize_search(const Json& payload);
OrderBook normalize_order_book(const Json& payload, std::string_view requested_symbol);
ChartRow normalize_chart_row(const Json& row);
// A chart page's rows (an array's elements; any other value but null as one row) normalised and
// appended to `rows` while it holds fewer than `limit`.
void append_chart_page(std::vector<ChartRow>& rows, const Json& page, size_t limit);

}  // namespace tevra
