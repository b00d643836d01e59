#include "core/json_writer.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace tevra {

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = 0;
  }
}

void JsonWriter::open(char bracket) {
  separate();
  out_.push_back(bracket);
  first_.push_back(1);
}

void JsonWriter::close(char bracket) {
  out_.push_back(bracket);
  first_.pop_back();
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  // Member names are the program's own identifiers, which need no escaping.
  out_.push_back('"');
  out_ += name;
  out_ += "\":";
  after_key_ = true;
  return *this;
}

void JsonWriter::value(std::string_view text) {
  separate();
  write_string(text);
}

void JsonWriter::write_string(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  out_.push_back('"');
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out_ += "\\u00";
          out_.push_back(k_hex[byte >> 4]);
          out_.push_back(k_hex[byte & 0xF]);
        } else {
          out_.push_back(ch);
        }
    }
  }
  out_.push_back('"');
}

void JsonWriter::value(double number) {
  if (!std::isfinite(number)) return null();
  separate();
  // The JSON library's own float formatting, so that both writers agree to the byte.
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, static_cast<size_t>(end - buffer));
}

void JsonWriter::value(int64_t number) {
  separate();
  out_ += std::to_string(number);
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
}

}  // namespace tevra
