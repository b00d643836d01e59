// The fixed vocabulary that brokerage payloads are normalised into, and its JSON form: every
// field is always written, absent optionals as null, members in ascending byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tevra {

struct Quote {
  std::string symbol;
  std::optional<std::string> name;
  double price = 0;
  double change = 0;
  double change_rate = 0;
  int64_t volume = 0;
  double open = 0;
  double high = 0;
  double low = 0;
};

struct SearchItem {
  std::string symbol;
  std::string name;
  std::optional<std::string> market;
};

struct BookLevel {
  double price = 0;
  int64_t quantity = 0;
};

struct OrderBook {
  std::string symbol;
  std::vector<BookLevel> bids;
  std::vector<BookLevel> asks;
};

struct ChartRow {
  std::string date;
  std::optional<std::string> time;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  int64_t volume = 0;
  std::optional<double> value;
};

// Each record as a JSON object, members in ascending byte order, every field present.
void write_json(JsonWriter& out, const Quote& quote);
void write_json(JsonWriter& out, const SearchItem& item);
void write_json(JsonWriter& out, const BookLevel& level);
void write_json(JsonWriter& out, const OrderBook& book);
void write_json(JsonWriter& out, const ChartRow& row);

template <typename T>
void write_json(JsonWriter& out, const std::vector<T>& items) {
  out.reserve(items.size() * 160);  // about the size of a chart row
  out.begin_array();
  for (const auto& item : items) write_json(out, item);
  out.end_array();
}

// The compact JSON text of a record or a list of records.
template <typename T>
std::string json_text(const T& value) {
  JsonWriter out;
  write_json(out, value);
  return out.take();
}

}  // namespace tevra
