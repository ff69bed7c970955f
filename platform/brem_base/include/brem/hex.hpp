// Hexadecimal digits: reading one, and writing a byte as two.
#pragma once

#include <cstdint>
#include <string>

namespace brem::hex {

// The value of one hex digit of either case, or -1 for any other character.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `byte` as two digits, lower-case unless `upper`.
inline void append_byte(std::string& out, uint8_t byte, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

}  // namespace brem::hex
