// PostgreSQL NUMERIC values and arrays, decoded from the binary transfer format
// straight into display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "engine_pg/pg_binary.hpp"
#include "engine_pg/pg_types.hpp"

namespace cobble {

// The decimal text of one NUMERIC value.
struct PgNumeric {
  std::string text;

  static bool accepts(const PgType& type) { return type.oid == pg_oid::kNumeric; }
  static brem::Expected<PgNumeric, std::string> from_sql(const PgType& type, std::string_view raw);
};

// The display text of one array value: "[1, NULL, 3]", capped near the cell limit.
struct PgArray {
  std::string text;

  // Largest element count whose elements are shown.
  static constexpr int32_t kMaxElements = 100000;
  // The text stops growing here, leaving room for the capped ending.
  static constexpr size_t kTextCap = 16368;
  // "]", U+2026, a space and "[truncated]".
  static constexpr std::string_view kCappedEnding = "]\xE2\x80\xA6 [truncated]";

  static bool accepts(const PgType& type) { return type.is_array; }
  // `type` is the column's array type; its element type names the elements.
  static brem::Expected<PgArray, std::string> from_sql(const PgType& type, std::string_view raw);
};

// The signed 32-bit value at `offset`, or a failure when the bytes end first.
brem::Expected<int32_t, std::string> read_array_i32(std::string_view bytes, size_t offset);

// Fails with "invalid <type_name> array element length" unless the element has `expected` bytes.
brem::Expected<void, std::string> check_array_element_len(std::string_view element,
                                                          std::string_view type_name,
                                                          size_t expected);

}  // namespace cobble
