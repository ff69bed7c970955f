// UUIDs: version-4 generation, the usual text forms for parsing, and the
// 36-character lower-case hyphenated text form for writing.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brem {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  static Uuid new_v4();
  // Accepts the simple (32 hex digits), hyphenated (36), braced ({…}, 38) and
  // URN (urn:uuid:…, 45) forms, hex digits in either case.
  static std::optional<Uuid> parse(std::string_view text);
  static Uuid nil() { return Uuid{}; }

  std::string to_string() const;  // 36 characters, lower case, hyphenated
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace brem

template <>
struct std::hash<brem::Uuid> {
  size_t operator()(const brem::Uuid& u) const noexcept {
    uint64_t a = 0, b = 0;
    for (int i = 0; i < 8; ++i) a = (a << 8) | u.bytes[i];
    for (int i = 8; i < 16; ++i) b = (b << 8) | u.bytes[i];
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
  }
};
