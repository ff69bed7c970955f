#include "brem/uuid.hpp"

#include <uuid/uuid.h>

#include "brem/hex.hpp"

namespace brem {
namespace {

// Reads 32 hex digits, with hyphens required exactly at the hyphenated positions when `hyphens`.
std::optional<Uuid> parse_digits(std::string_view s, bool hyphens) {
  Uuid u;
  // Nothing below checks bounds, so callers must pass exactly 32 characters, or 36 with hyphens.
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    // i counts bytes, not characters: these hyphens sit at text offsets 8, 13, 18 and 23.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (s[pos] != '-') return std::nullopt;
      ++pos;
    }
    int hi = hex::digit_value(s[pos]), lo = hex::digit_value(s[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
  return u;
}

}  // namespace

Uuid Uuid::new_v4() {
  Uuid u;
  // libuuid sets the version and variant bits itself.
  uuid_generate_random(u.bytes.data());
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view s) {
  switch (s.size()) {
    case 32:
      return parse_digits(s, false);
    case 36:
      return parse_digits(s, true);
    case 38:
      if (s.front() != '{' || s.back() != '}') return std::nullopt;
      return parse_digits(s.substr(1, 36), true);
    // Nine prefix characters plus the 36 hyphenated ones; the prefix must match in lower case.
    case 45:
      if (s.substr(0, 9) != "urn:uuid:") return std::nullopt;
      return parse_digits(s.substr(9), true);
    default:
      return std::nullopt;
  }
}

std::string Uuid::to_string() const {
  // Written in place: ids are turned into text for every connection of a
  // long list in each accessibility tree and search signature.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(36, '-');
  size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = kDigits[bytes[i] >> 4];
    out[at++] = kDigits[bytes[i] & 15];
  }
  return out;
}

bool Uuid::is_nil() const {
  for (uint8_t b : bytes)
    if (b) return false;
  return true;
}

}  // namespace brem
