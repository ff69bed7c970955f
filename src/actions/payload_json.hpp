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
#include <utility>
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

// A read field, by the type its spec gives it.
inline const std::string& text(const FieldValue& v) {
  return std::get<std::string>(v);
}
inline const std::optional<std::string>& optional_text(const FieldValue& v) {
  return std::get<std::optional<std::string>>(v);
}
inline uint64_t number(const FieldValue& v) {
  return std::get<uint64_t>(v);
}

// The JSON form of one payload enumeration (a type with a `Variant value`):
// its address, its `EnumSpec`, and its two conversions to and from the
// fields that `EnumSpec` names. The payload's own JSON methods are these.
template <class Payload>
struct Form {
  std::string_view address;
  const EnumSpec& spec;
  Fields (*fields_of)(const typename Payload::Variant&);
  Payload (*from_fields)(const Fields&);

  std::string_view variant_name(const Payload& p) const {
    return spec.variants[p.value.index()].name;
  }
  brem_actions::Json to_json_value(const Payload& p) const {
    return write(spec, fields_of(p.value));
  }
  std::string to_json(const Payload& p) const { return write_text(spec, fields_of(p.value)); }
  brem_actions::EncodedAction encode(const Payload& p) const {
    return {std::string(address), to_json(p)};
  }
  std::string debug_text(const Payload& p) const {
    return payload::debug_text(spec, fields_of(p.value));
  }
  brem::Expected<Payload, std::string> from_json(std::string_view text) const {
    auto fields = read(spec, text);
    if (!fields) return brem::unexpected(std::move(fields).error());
    return from_fields(*fields);
  }
};

}  // namespace cobble::payload
