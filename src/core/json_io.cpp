/*
 * Parses JSON text into Json values with a nesting limit checked first, turns the library's
 * exceptions and value types into short texts for messages, and writes Json values back out
 * through JsonWriter. parse_json runs nested_too_deep and only then the library parser, converting
 * its exceptions with reader_error_text. invalid_type_text builds on json_type_name and
 * unexpected_text, which renders values with to_compact, so values in messages come from the same
 * writer as all other output.
 */
#include "core/json_io.h"

#include <string>

namespace tevra {

namespace {

// Finds nesting beyond the limit without building anything; strings are skipped so that brackets
// inside them do not count. Malformed text is left for the parser to describe.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (in_string) {
      if (ch == '\\') {
        // A backslash skips the character it escapes, so the quote in "a\"b" does not end the
        // string.
        ++i;
      } else if (ch == '"') {
        in_string = false;
      }
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
      // Only opening brackets are checked against the limit: with a limit of 2, "[[[" is refused
      // at the third bracket even though it never closes.
      if (++depth > max_json_depth) return true;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return false;
}

std::string unexpected_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Scalars show their value in backticks, e.g. "invalid type: integer `5`, expected string".
      return json_type_name(value) + " `" + to_compact(value) + "`";
    case Json::value_t::string:
      // to_compact already quotes a string, so it gets no backticks.
      return json_type_name(value) + " " + to_compact(value);
    default:
      // Null, arrays and objects show only their type name.
      return json_type_name(value);
  }
}

}  // namespace

std::string reader_error_text(const Json::exception& error) {
  std::string_view text(error.what());
  // Drops the library's "[json.exception.<kind>.<id>] " prefix; a message without it, or without
  // the closing "] ", is kept whole.
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      // Signed and unsigned integers read alike in messages.
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    // Objects and every other remaining type read as "map".
    default:
      return "map";
  }
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

Result<Json, std::string> parse_json(std::string_view text) {
  // Deep nesting is refused before the parser sees the text, with a message naming the limit.
  if (nested_too_deep(text)) {
    return unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return unexpected(reader_error_text(e));
  }
}

void write_json(JsonWriter& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      out.begin_object();
      for (auto member = value.cbegin(); member != value.cend(); ++member) {
        // Members go out in the object's own iteration order; escaped_key returns the writer,
        // which then takes the member's value.
        write_json(out.escaped_key(member.key()), member.value());
      }
      out.end_object();
      return;
    case Json::value_t::array:
      out.begin_array();
      for (const auto& element : value) write_json(out, element);
      out.end_array();
      return;
    case Json::value_t::string:
      return out.value(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return out.value(value.get<bool>());
    case Json::value_t::number_integer:
      return out.value(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return out.value(value.get<uint64_t>());
    case Json::value_t::number_float:
      return out.value(value.get<double>());
    case Json::value_t::null:
      return out.null();
    default:  // binary and discarded values, which this program never builds
      return out.raw(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

// Each call starts a fresh writer and moves its text out.
std::string to_compact(const Json& value) {
  JsonWriter out;
  write_json(out, value);
  return out.take();
}

}  // namespace tevra
