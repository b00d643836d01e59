// Writes compact JSON text directly, for records whose members are known and for whole JSON values
// (json_io's `write_json`). The output is byte for byte what the JSON library writes for the same
// value (floats with a fractional part for whole values, non-finite floats as null, non-ASCII
// unescaped, invalid UTF-8 replaced); the caller writes object members in ascending byte order of
// their names, closes every bracket it opens, and takes the text once all are closed (debug builds
// check all three).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#ifndef NDEBUG
#include <vector>
#endif

namespace tevra {

class JsonWriter {
 public:
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's name (plain ASCII: it is written as it stands); its value follows.
  JsonWriter& key(std::string_view name);
  // A member name from outside, escaped as a string value is.
  JsonWriter& escaped_key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(double number);
  void value(int64_t number);
  void value(uint64_t number);
  void value(bool flag);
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
  void reserve(size_t bytes) { room(bytes); }

  std::string take() {
    nesting_.finish();
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
  }

 private:
  // Where the next `bytes` bytes go; the caller writes them and then moves `used_` on. Growing
  // here, once per write, keeps the text's own bookkeeping out of the per-character work.
  char* room(size_t bytes) {
    if (out_.size() - used_ < bytes) grow(bytes);
    return out_.data() + used_;
  }
  void grow(size_t bytes);
  void put(char ch) {
    *room(1) = ch;
    ++used_;
  }
  void put(std::string_view text);
  void open(char bracket);
  void close(char bracket);
  // A comma goes before anything that follows a value or a closed bracket at the same level.
  void separate() {
    if (after_value_) put(',');
  }
  void begin_value() {
    separate();
    after_value_ = true;
  }
  void write_string(std::string_view text);

  // What is open, followed in debug builds only (its calls compile to nothing elsewhere): that
  // brackets close in the order they opened and that member names ascend.
  class Nesting {
   public:
#ifdef NDEBUG
    void open(char) {}
    void close(char) {}
    void name(std::string_view) {}
    void finish() const {}
#else
    void open(char bracket);
    void close(char bracket);
    void name(std::string_view name);
    void finish() const;

   private:
    struct Level {
      char bracket;
      bool named = false;
      std::string last_name;  // of an object, once `named`
    };
    std::vector<Level> open_;
#endif
  };

  std::string out_;  // the text so far is its first `used_` bytes; the rest is room
  size_t used_ = 0;
  bool after_value_ = false;
  [[no_unique_address]] Nesting nesting_;
};

}  // namespace tevra
