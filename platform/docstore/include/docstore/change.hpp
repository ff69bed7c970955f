// The name of a committed change: the SHA-256 of its content and its parents.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace docstore {

struct ChangeHash {
  std::array<uint8_t, 32> bytes{};

  // 64 lower-case hex digits: the text form of a head.
  std::string to_string() const;
  // Accepts 64 hex digits in either case.
  static std::optional<ChangeHash> from_string(std::string_view hex);

  auto operator<=>(const ChangeHash&) const = default;
};

}  // namespace docstore
