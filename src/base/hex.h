// Hexadecimal digits, as every layer writes them: random names and tokens, percent escapes,
// JSON's \u escapes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tevra {

enum class HexCase { Lower, Upper };

// The digit for the low four bits of `value`.
constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) {
  return (letters == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF")[value & 0xF];
}

// The two digits of `byte`, most significant first.
inline void append_hex(std::string& out, uint8_t byte, HexCase letters = HexCase::Lower) {
  out.push_back(hex_digit(byte >> 4, letters));
  out.push_back(hex_digit(byte, letters));
}

// Two lower-case digits for every byte.
inline std::string hex_text(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) append_hex(out, byte);
  return out;
}

}  // namespace tevra
