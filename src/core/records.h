// The fixed vocabulary that brokerage payloads are normalised into, and its JSON form: every
// field is always written, absent optionals as null, members in ascending byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_io.h"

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

Json to_json(const Quote& quote);
Json to_json(const SearchItem& item);
Json to_json(const BookLevel& level);
Json to_json(const OrderBook& book);
Json to_json(const ChartRow& row);

template <typename T>
Json to_json(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

}  // namespace tevra
