/*
 * Builds the JSON Schema objects that describe the market-data tool results, from constant tables
 * of members. Each record table lists its members in order, and each member has a Kind. object_of
 * turns a table into a closed object schema in which every listed member is required and no other
 * member is allowed; it asks member_schema for the schema of each member. An Array member carries
 * a function that builds its element schema, so the nested schemas (quotes, book levels, chart
 * rows, search items) are built again each time an outer schema is built. Every call returns a new
 * Json value.
 */
#include "mcp/tools/output_schema.h"

#include <span>
#include <string_view>

namespace tevra::mcp {

namespace {

enum class Kind {
  Text,
  OptionalText,
  Integer,
  Number,  // a double: written as null when it is not finite
  Array,
};

// For an Array member, items must point to a builder, because member_schema calls it without a
// check; the other kinds leave it null.
struct Member {
  std::string_view name;
  Kind kind;
  Json (*items)() = nullptr;  // for Array: the schema of an element
};

// Declared here because the record builders below call it before its definition.
Json object_of(std::span<const Member> members);

// The records' members, in the order they are written.
constexpr Member k_quote[] = {
    {"change", Kind::Number}, {"change_rate", Kind::Number}, {"high", Kind::Number},
    {"low", Kind::Number},    {"name", Kind::OptionalText},  {"open", Kind::Number},
    {"price", Kind::Number},  {"symbol", Kind::Text},        {"volume", Kind::Integer},
};
constexpr Member k_search_item[] = {
    {"market", Kind::OptionalText}, {"name", Kind::Text}, {"symbol", Kind::Text}};
constexpr Member k_book_level[] = {{"price", Kind::Number}, {"quantity", Kind::Integer}};
constexpr Member k_chart_row[] = {
    {"close", Kind::Number}, {"date", Kind::Text},      {"high", Kind::Number},
    {"low", Kind::Number},   {"open", Kind::Number},    {"time", Kind::OptionalText},
    {"value", Kind::Number}, {"volume", Kind::Integer},
};

Json quote() { return object_of(k_quote); }
Json search_item() { return object_of(k_search_item); }
Json book_level() { return object_of(k_book_level); }
Json chart_row() { return object_of(k_chart_row); }

// Number and OptionalText also admit null, which a non-finite double or a missing text becomes;
// Text and Integer do not admit null.
Json member_schema(const Member& member) {
  switch (member.kind) {
    case Kind::Text:
      return {{"type", "string"}};
    case Kind::OptionalText:
      return {{"type", {"string", "null"}}};
    case Kind::Integer:
      return {{"type", "integer"}};
    case Kind::Number:
      return {{"type", {"number", "null"}}};
    case Kind::Array:
      // The element schema is built on each call: orderbook_output_schema builds the book_level
      // schema once for asks and once for bids.
      return {{"items", member.items()}, {"type", "array"}};
  }
  // Reached only for a Kind value outside the enumerators; it gives an empty schema, which accepts
  // anything.
  return Json::object();
}

// For k_book_level the result is {"additionalProperties":false,
// "properties":{"price":{"type":["number","null"]}, "quantity":{"type":"integer"}},
// "required":["price","quantity"], "type":"object"}.
Json object_of(std::span<const Member> members) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& member : members) {
    properties[std::string(member.name)] = member_schema(member);
    required.push_back(member.name);
  }
  return {{"additionalProperties", false},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"type", "object"}};
}

}  // namespace

Json search_output_schema() {
  // The static constexpr table is built once; the Array member points at search_item, which builds
  // the element schema.
  static constexpr Member members[] = {{"symbols", Kind::Array, &search_item}};
  return object_of(members);
}

// Unlike the list tools, a single quote is not wrapped: the result is the quote object itself.
Json quote_output_schema() { return quote(); }

Json multi_quote_output_schema() {
  static constexpr Member members[] = {{"quotes", Kind::Array, &quote}};
  return object_of(members);
}

Json orderbook_output_schema() {
  static constexpr Member members[] = {{"asks", Kind::Array, &book_level},
                                       {"bids", Kind::Array, &book_level},
                                       {"symbol", Kind::Text}};
  return object_of(members);
}

Json chart_output_schema() {
  static constexpr Member members[] = {
      {"candles", Kind::Array, &chart_row}, {"period", Kind::Text}, {"symbol", Kind::Text}};
  return object_of(members);
}

}  // namespace tevra::mcp
