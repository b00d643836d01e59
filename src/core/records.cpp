#include "core/records.h"

namespace tevra {

namespace {

// nlohmann writes non-finite floats as null already; optionals need the same.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }
Json optional_json(const std::optional<double>& number) { return number ? Json(*number) : Json(); }

}  // namespace

Json to_json(const Quote& quote) {
  return {{"symbol", quote.symbol},
          {"name", optional_json(quote.name)},
          {"price", quote.price},
          {"change", quote.change},
          {"change_rate", quote.change_rate},
          {"volume", quote.volume},
          {"open", quote.open},
          {"high", quote.high},
          {"low", quote.low}};
}

Json to_json(const SearchItem& item) {
  return {{"symbol", item.symbol}, {"name", item.name}, {"market", optional_json(item.market)}};
}

Json to_json(const BookLevel& level) {
  return {{"price", level.price}, {"quantity", level.quantity}};
}

Json to_json(const OrderBook& book) {
  return {{"symbol", book.symbol}, {"bids", to_json(book.bids)}, {"asks", to_json(book.asks)}};
}

Json to_json(const ChartRow& row) {
  return {{"date", row.date},     {"time", optional_json(row.time)},
          {"open", row.open},     {"high", row.high},
          {"low", row.low},       {"close", row.close},
          {"volume", row.volume}, {"value", optional_json(row.value)}};
}

}  // namespace tevra
