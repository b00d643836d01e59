#include "core/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tevra {

void JsonWriter::grow(size_t bytes) { out_.resize(std::max(out_.size() * 2, used_ + bytes + 256)); }

void JsonWriter::put(std::string_view text) {
  text.copy(room(text.size()), text.size());
  used_ += text.size();
}

void JsonWriter::open(char bracket) {
  separate();
  put(bracket);
  after_value_ = false;
}

void JsonWriter::close(char bracket) {
  put(bracket);
  after_value_ = true;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  // Member names are the program's own identifiers, which need no escaping.
  char* at = room(name.size() + 3);
  *at++ = '"';
  at += name.copy(at, name.size());
  *at++ = '"';
  *at++ = ':';
  used_ += name.size() + 3;
  after_value_ = false;
  return *this;
}

void JsonWriter::value(std::string_view text) {
  begin_value();
  write_string(text);
}

void JsonWriter::write_string(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  // Six bytes per character at most ("\u001f"), and the quotes.
  char* const start = room(text.size() * 6 + 2);
  char* at = start;
  *at++ = '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && ch != '"' && ch != '\\') {
      *at++ = ch;
      continue;
    }
    *at++ = '\\';
    switch (ch) {
      case '"':
      case '\\':
        *at++ = ch;
        break;
      case '\b':
        *at++ = 'b';
        break;
      case '\f':
        *at++ = 'f';
        break;
      case '\n':
        *at++ = 'n';
        break;
      case '\r':
        *at++ = 'r';
        break;
      case '\t':
        *at++ = 't';
        break;
      default:
        at = std::copy_n("u00", 3, at);
        *at++ = k_hex[byte >> 4];
        *at++ = k_hex[byte & 0xF];
    }
  }
  *at++ = '"';
  used_ += static_cast<size_t>(at - start);
}

void JsonWriter::value(double number) {
  if (!std::isfinite(number)) return null();
  begin_value();
  char* const start = room(32);
  char* end;
  const double magnitude = std::fabs(number);
  const bool small = magnitude < 1e15;
  const uint64_t whole = small ? static_cast<uint64_t>(magnitude) : 0;
  if (small && static_cast<double>(whole) == magnitude) {
    // Whole numbers, as prices and amounts nearly always are: below 10^15 the library writes
    // their integer digits and ".0", which the integer formatting gives far more cheaply.
    char* digits = start;
    if (std::signbit(number)) *digits++ = '-';
    end = std::to_chars(digits, start + 32, whole).ptr;
    *end++ = '.';
    *end++ = '0';
  } else {
    // The JSON library's own float formatting, so that both writers agree to the byte.
    end = nlohmann::detail::to_chars(start, start + 32, number);
  }
  used_ += static_cast<size_t>(end - start);
}

void JsonWriter::value(int64_t number) {
  begin_value();
  char* const start = room(20);
  used_ += static_cast<size_t>(std::to_chars(start, start + 20, number).ptr - start);
}

void JsonWriter::null() {
  begin_value();
  put("null");
}

void JsonWriter::raw(std::string_view json) {
  begin_value();
  put(json);
}

}  // namespace tevra
