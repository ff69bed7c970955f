// The JSON form shared by Cobble's two payload enumerations (DbAction and
// CobbleOperation): an object with one member named after the variant, whose
// value holds the variant's fields.
//
// Writing is compact with the fields in declaration order. Reading is strict:
// one value and nothing after it, exactly one member, a known variant, fields
// by name (any order, unknown names skipped, none twice, none missing) or by
// position, texts as strings, integers in range. Errors read like
// "missing field `id` at line 1 column 30".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"

namespace cobble::payload {

enum class FieldType : uint8_t {
  Text,          // JSON string
  OptionalText,  // JSON string or null; absent when the member is missing
  U32,           // JSON integer 0 to 4294967295
  U64,           // JSON integer 0 to 18446744073709551615
};

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

struct VariantSpec {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

struct EnumSpec {
  std::string_view name;
  std::span<const VariantSpec> variants;
};

// Text for Text, optional text for OptionalText, the number for U32 and U64.
using FieldValue = std::variant<std::string, std::optional<std::string>, uint64_t>;

struct Fields {
  size_t variant = 0;
  std::vector<FieldValue> values;  // one per field, in declaration order
};

brem_actions::Json write(const EnumSpec& spec, const Fields& fields);
// Compact UTF-8. Text that is not UTF-8 is written with U+FFFD in its place.
std::string write_text(const EnumSpec& spec, const Fields& fields);
brem::Expected<Fields, std::string> read(const EnumSpec& spec, std::string_view text);

// Debug form of a record: `Name { field: "text", port: 5432, schema: None }`.
std::string debug_text(const EnumSpec& spec, const Fields& fields);

}  // namespace cobble::payload
