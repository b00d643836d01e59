// Writes compact JSON text directly, for records whose members are known: no intermediate JSON
// objects. The output is byte for byte what the JSON library writes for the same value (floats
// with a fractional part for whole values, non-finite floats as null, non-ASCII unescaped); the
// caller writes object members in ascending byte order of their names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevra {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's name (plain ASCII: it is written as it stands); its value follows.
  JsonWriter& key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(double number);
  void value(int64_t number);
  void null();
  template <typename T>
  void value(const std::optional<T>& maybe) {
    if (maybe) {
      value(*maybe);
    } else {
      null();
    }
  }
  // Text that is already compact JSON.
  void raw(std::string_view json);
  // Room for `bytes` more, when the caller can tell.
  void reserve(size_t bytes) { out_.reserve(out_.size() + bytes); }

  std::string take() { return std::move(out_); }

 private:
  void open(char bracket);
  void close(char bracket);
  void separate();  // a comma before every element but the first at this level
  void write_string(std::string_view text);

  std::string out_;
  std::vector<char> first_;  // per open bracket: nothing written inside it yet
  bool after_key_ = false;
};

}  // namespace tevra
