#include "base/json_io.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/fault.h"
#include "base/text.h"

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
        ++i;
      } else if (ch == '"') {
        in_string = false;
      }
    } else if (ch == '"') {
      in_string = true;
    } else if (ch == '[' || ch == '{') {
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
      return json_type_name(value) + " `" + to_compact(value) + "`";
    case Json::value_t::string:
      return json_type_name(value) + " " + to_compact(value);
    case Json::value_t::null:
    case Json::value_t::object:
    case Json::value_t::array:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return json_type_name(value);
  }
  panic("a JSON value of no known type");
}

// The reader's complaint ends with "; expected " and one of these when it names what it wanted.
constexpr std::string_view k_expected_names[] = {"<uninitialized>",
                                                 "true literal",
                                                 "false literal",
                                                 "null literal",
                                                 "string literal",
                                                 "number literal",
                                                 "'['",
                                                 "'{'",
                                                 "']'",
                                                 "'}'",
                                                 "':'",
                                                 "','",
                                                 "<parse error>",
                                                 "end of input",
                                                 "'[', '{', or a literal",
                                                 "unknown token"};

// The reader quotes the token it stopped at ("; last read: '…'"); a token can be a whole line of
// input, so the quote is cut to max_quoted_bytes.
std::string cut_last_read(std::string_view text) {
  constexpr std::string_view opening = "; last read: '";
  const auto begin = text.find(opening);
  if (begin == std::string_view::npos) return std::string(text);
  const size_t token_begin = begin + opening.size();
  std::string_view rest = text.substr(token_begin);
  std::string_view tail = "'";
  for (const auto name : k_expected_names) {
    const std::string suffix = "'; expected " + std::string(name);
    if (rest.size() >= suffix.size() && rest.ends_with(suffix) && suffix.size() > tail.size()) {
      tail = text.substr(text.size() - suffix.size());
    }
  }
  if (!rest.ends_with(tail)) return std::string(text);
  const std::string_view token = rest.substr(0, rest.size() - tail.size());
  return std::string(text.substr(0, token_begin)) + cut_quote(token) + std::string(tail);
}

// Where the first NUL byte stands, as the reader counts lines and columns.
std::string nul_error_text(std::string_view text, size_t at) {
  const std::string_view before = text.substr(0, at);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_newline = before.rfind('\n');
  const size_t column = last_newline == std::string_view::npos ? at + 1 : at - last_newline;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": NUL byte (U+0000) in JSON text";
}

// A number's decimal value as sign, significant digits (no leading or trailing zeros; none for
// zero) and the place of the decimal point before them: 0.digits × 10^point.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t point = 0;

  bool operator==(const Decimal&) const = default;
};

// Nothing for text that is no JSON number (as "null", which the writer puts for what it cannot
// write). Exponents are held up to a bound far beyond any double's, which is all a comparison
// with a written double needs.
std::optional<Decimal> decimal_of(std::string_view number) {
  constexpr int64_t k_exponent_bound = 1'000'000'000'000;
  const auto digit = [&](size_t i) {
    return i < number.size() && number[i] >= '0' && number[i] <= '9';
  };
  Decimal value;
  size_t i = 0;
  if (i < number.size() && number[i] == '-') {
    value.negative = true;
    ++i;
  }
  if (!digit(i)) return std::nullopt;
  std::string all;
  int64_t whole_digits = 0;
  for (; digit(i); ++i, ++whole_digits) all.push_back(number[i]);
  if (i < number.size() && number[i] == '.') {
    for (++i; digit(i); ++i) all.push_back(number[i]);
  }
  int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
      negative_exponent = number[i++] == '-';
    }
    if (!digit(i)) return std::nullopt;
    for (; digit(i); ++i) {
      exponent = std::min(exponent * 10 + (number[i] - '0'), k_exponent_bound);
    }
    if (negative_exponent) exponent = -exponent;
  }
  if (i != number.size()) return std::nullopt;
  const size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return value;
  value.digits = all.substr(first, all.find_last_not_of('0') + 1 - first);
  value.point = whole_digits - static_cast<int64_t>(first) + exponent;
  return value;
}

// Reads numbers only, and stops at the first that would not come back as it was written.
class InexactNumberFinder {
 public:
  std::optional<std::string> found;

  bool number_float(Json::number_float_t value, const std::string& text) {
    // The reader takes an integer beyond 64 bits as a double, written back with a fraction or
    // an exponent even when its value survives.
    const bool written_whole = text.find_first_of(".eE") == std::string::npos;
    const auto before = decimal_of(text);
    if (!written_whole && before && before == decimal_of(Json(value).dump())) return true;
    found = text;
    return false;
  }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Builds the value as the library's own reader does (the last of repeated members kept) and
// notes each repeated member's pointer; the pointer is worked out only when a repeat is met.
class ValueBuilder {
 public:
  ValueBuilder(Json& root, DuplicateMembers& duplicates) : root_(root), duplicates_(duplicates) {}

  std::string error;  // the reader's description, when it stopped

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(value); }
  bool binary(Json::binary_t& value) { return put(Json::binary(value)); }
  bool start_object(size_t) { return open(Json::value_t::object); }
  bool start_array(size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& name) {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    auto [member, added] = members.try_emplace(name);
    if (!added) {
      duplicates_.push_back(pointer_to(name));
      member->second = Json();
    }
    member_ = &member->second;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& reader_error) {
    error = reader_error_text(reader_error);
    return false;
  }

 private:
  template <typename Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }

  template <typename Value>
  Json* place(Value&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    if (Json& container = *open_.back(); container.is_array()) {
      auto& elements = container.get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<Value>(value));
      return &elements.back();
    }
    *member_ = Json(std::forward<Value>(value));
    return member_;
  }

  bool open(Json::value_t type) {
    open_.push_back(place(type));
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // The pointer of the member `name` of the innermost open object.
  std::string pointer_to(std::string_view name) const {
    std::string pointer;
    for (size_t level = 1; level < open_.size(); ++level) {
      const Json& parent = *open_[level - 1];
      pointer.push_back('/');
      if (parent.is_array()) {
        pointer += std::to_string(parent.size() - 1);  // the open element is the last
        continue;
      }
      for (auto member = parent.cbegin(); member != parent.cend(); ++member) {
        if (&member.value() == open_[level]) append_token(pointer, member.key());
      }
    }
    pointer.push_back('/');
    append_token(pointer, name);
    return pointer;
  }

  static void append_token(std::string& pointer, std::string_view token) {
    for (const char ch : token) {
      if (ch == '~') {
        pointer += "~0";
      } else if (ch == '/') {
        pointer += "~1";
      } else {
        pointer.push_back(ch);
      }
    }
  }

  Json& root_;
  DuplicateMembers& duplicates_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed, outermost first
  Json* member_ = nullptr;   // the member whose value comes next in the innermost object
};

// Why a text is refused before the reader sees it: a NUL byte, or nesting beyond the limit.
std::optional<std::string> refused_before_reading(std::string_view text) {
  // The reader takes a NUL byte for the end of the text and would ignore what follows it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return nul_error_text(text, nul);
  }
  if (nested_too_deep(text)) {
    return "nesting deeper than " + std::to_string(max_json_depth) + " levels";
  }
  return std::nullopt;
}

}  // namespace

Result<ParsedJson, std::string> parse_json_noting_duplicates(std::string_view text) {
  if (auto refused = refused_before_reading(text)) return unexpected(std::move(*refused));
  ParsedJson parsed;
  ValueBuilder builder(parsed.value, parsed.duplicates);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
      return unexpected(std::move(builder.error));
    }
  } catch (const Json::exception& e) {
    return unexpected(reader_error_text(e));
  }
  return parsed;
}

DuplicateMembers duplicates_below(const DuplicateMembers& duplicates, std::string_view pointer) {
  DuplicateMembers below;
  for (const auto& duplicate : duplicates) {
    if (duplicate.size() > pointer.size() && duplicate.starts_with(pointer) &&
        duplicate[pointer.size()] == '/') {
      below.push_back(duplicate.substr(pointer.size()));
    }
  }
  return below;
}

std::optional<std::string> first_inexact_number(std::string_view text) {
  InexactNumberFinder finder;
  Json::sax_parse(text.begin(), text.end(), &finder);
  return finder.found;
}

const Json* find_member(const Json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

Json* find_member(Json& value, std::string_view name) {
  return const_cast<Json*>(find_member(std::as_const(value), name));
}

std::string reader_error_text(const Json::exception& error) {
  std::string_view text(error.what());
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return cut_last_read(text);
}

std::string json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    // Binary and discarded values, which the reader never produces, read as the rest.
    case Json::value_t::object:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      return "map";
  }
  panic("a JSON value of no known type");
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

Result<Json, std::string> parse_json(std::string_view text) {
  if (auto refused = refused_before_reading(text)) return unexpected(std::move(*refused));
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
    case Json::value_t::binary:  // binary and discarded values, which this program never builds
    case Json::value_t::discarded:
      return out.raw(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  panic("a JSON value of no known type");
}

std::string to_compact(const Json& value) {
  JsonWriter out;
  write_json(out, value);
  return out.take();
}

}  // namespace tevra
