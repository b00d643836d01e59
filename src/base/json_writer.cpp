#include "base/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/fault.h"
#include "base/hex.h"
#include "base/json_io.h"
#include "base/text.h"

namespace tevra {

namespace {

constexpr size_t k_max_integer_bytes = 20;  // "-9223372036854775808", "18446744073709551615"
constexpr size_t k_max_number_bytes = 32;   // "-2.2250738585072014e-308" is the longest double

template <typename Integer>
size_t write_integer(char* at, Integer number) {
  return static_cast<size_t>(std::to_chars(at, at + k_max_integer_bytes, number).ptr - at);
}

}  // namespace

#ifndef NDEBUG
void JsonWriter::Nesting::open(char bracket) { open_.push_back(Level{bracket, false, {}}); }

void JsonWriter::Nesting::close(char bracket) {
  const char opening = bracket == '}' ? '{' : '[';
  TEVRA_DEBUG_ASSERT(!open_.empty() && open_.back().bracket == opening);
  open_.pop_back();
}

// Names compare as the JSON library orders an object's members: byte by byte, unsigned.
void JsonWriter::Nesting::name(std::string_view name) {
  TEVRA_DEBUG_ASSERT(!open_.empty() && open_.back().bracket == '{');
  Level& object = open_.back();
  TEVRA_DEBUG_ASSERT(!object.named || std::string_view(object.last_name) < name);
  object.named = true;
  object.last_name.assign(name);
}

void JsonWriter::Nesting::finish() const { TEVRA_DEBUG_ASSERT(open_.empty()); }
#endif

void JsonWriter::grow(size_t bytes) { out_.resize(std::max(out_.size() * 2, used_ + bytes + 256)); }

void JsonWriter::put(std::string_view text) {
  text.copy(room(text.size()), text.size());
  used_ += text.size();
}

void JsonWriter::open(char bracket) {
  nesting_.open(bracket);
  separate();
  put(bracket);
  after_value_ = false;
}

void JsonWriter::close(char bracket) {
  nesting_.close(bracket);
  put(bracket);
  after_value_ = true;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  nesting_.name(name);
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

JsonWriter& JsonWriter::escaped_key(std::string_view name) {
  nesting_.name(name);
  separate();
  write_string(name);
  put(':');
  after_value_ = false;
  return *this;
}

void JsonWriter::write_string(std::string_view text) {
  const size_t start = used_;
  // Room for the text as it stands and the quotes; an escape makes more as it needs it.
  char* at = room(text.size() + 2);
  const char* reserved_end = at + text.size() + 2;
  *at++ = '"';
  unsigned char seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    seen |= byte;
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      *at++ = static_cast<char>(byte);
      continue;
    }
    // Six bytes at most for this one ("\\u001f"), and the rest of the text with its quote.
    used_ = static_cast<size_t>(at - out_.data());
    at = room(text.size() - i + 6);
    reserved_end = at + text.size() - i + 6;
    *at++ = '\\';
    switch (byte) {
      case '"':
      case '\\':
        *at++ = static_cast<char>(byte);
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
        *at++ = hex_digit(byte >> 4);
        *at++ = hex_digit(byte);
    }
  }
  *at++ = '"';
  if (at > reserved_end) panic("JSON writer: a string ran past the room reserved for it");
  used_ = static_cast<size_t>(at - out_.data());
  if ((seen & 0x80) != 0 && !is_valid_utf8(text)) {
    // Broken UTF-8 is rare; the library's own replacement rules decide what it becomes.
    used_ = start;
    put(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

void JsonWriter::value(double number) {
  if (!std::isfinite(number)) return null();
  begin_value();
  char* const start = room(k_max_number_bytes);
  char* end;
  const double magnitude = std::fabs(number);
  const bool small = magnitude < 1e15;
  const uint64_t whole = small ? static_cast<uint64_t>(magnitude) : 0;
  if (small && static_cast<double>(whole) == magnitude) {
    // Whole numbers, as prices and amounts nearly always are: below 10^15 the library writes
    // their integer digits and ".0", which the integer formatting gives far more cheaply.
    char* digits = start;
    if (std::signbit(number)) *digits++ = '-';
    end = std::to_chars(digits, start + k_max_number_bytes, whole).ptr;
    *end++ = '.';
    *end++ = '0';
  } else {
    // Written by the JSON library itself, through its public interface, so that both writers
    // agree to the byte: the standard library's shortest digits differ from the library's in
    // about one double in a thousand (1.2381497353139132e+15 against its ...133e+15).
    const std::string text = Json(number).dump();
    if (text.size() > k_max_number_bytes) panic("JSON writer: a number longer than its room");
    end = std::copy(text.begin(), text.end(), start);
  }
  used_ += static_cast<size_t>(end - start);
}

void JsonWriter::value(int64_t number) {
  begin_value();
  used_ += write_integer(room(k_max_integer_bytes), number);
}

void JsonWriter::value(uint64_t number) {
  begin_value();
  used_ += write_integer(room(k_max_integer_bytes), number);
}

void JsonWriter::value(bool flag) {
  begin_value();
  put(flag ? std::string_view("true") : std::string_view("false"));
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
