/*
 * Serialises the normalised records as JSON objects through JsonWriter. Each overload writes every
 * field of its record under a fixed key, with the keys in ascending order.
 */
#include "core/records.h"

namespace tevra {

void write_json(JsonWriter& out, const Quote& quote) {
  out.begin_object();
  out.key("change").value(quote.change);
  out.key("change_rate").value(quote.change_rate);
  out.key("high").value(quote.high);
  out.key("low").value(quote.low);
  out.key("name").value(quote.name);
  out.key("open").value(quote.open);
  out.key("price").value(quote.price);
  out.key("symbol").value(quote.symbol);
  out.key("volume").value(quote.volume);
  out.end_object();
}

void write_json(JsonWriter& out, const SearchItem& item) {
  out.begin_object();
  out.key("market").value(item.market);
  out.key("name").value(item.name);
  out.key("symbol").value(item.symbol);
  out.end_object();
}

void write_json(JsonWriter& out, const BookLevel& level) {
  out.begin_object();
  out.key("price").value(level.price);
  out.key("quantity").value(level.quantity);
  out.end_object();
}

void write_json(JsonWriter& out, const OrderBook& book) {
  out.begin_object();
  // Both sides are written before the symbol, keeping the keys in the same ascending order as
  // every other record here.
  write_json(out.key("asks"), book.asks);
  write_json(out.key("bids"), book.bids);
  out.key("symbol").value(book.symbol);
  out.end_object();
}

// A chart row writes its date and time as separate keys, each at its own place in the ascending
// order.
void write_json(JsonWriter& out, const ChartRow& row) {
  out.begin_object();
  out.key("close").value(row.close);
  out.key("date").value(row.date);
  out.key("high").value(row.high);
  out.key("low").value(row.low);
  out.key("open").value(row.open);
  out.key("time").value(row.time);
  out.key("value").value(row.value);
  out.key("volume").value(row.volume);
  out.end_object();
}

}  // namespace tevra
