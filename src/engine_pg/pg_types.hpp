// What the engine knows of a PostgreSQL type: its OID, its name and, for the
// array kind, its element type. Built-in types are known by OID; any other
// type is looked up once per connection (see PgConnection::resolve_type).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cobble {

// OIDs of the built-in types the engine decodes or names.
namespace pg_oid {
inline constexpr uint32_t kBool = 16;
inline constexpr uint32_t kBytea = 17;
inline constexpr uint32_t kChar = 18;
inline constexpr uint32_t kName = 19;
inline constexpr uint32_t kInt8 = 20;
inline constexpr uint32_t kInt2 = 21;
inline constexpr uint32_t kInt2Vector = 22;
inline constexpr uint32_t kInt4 = 23;
inline constexpr uint32_t kText = 25;
inline constexpr uint32_t kOid = 26;
inline constexpr uint32_t kOidVector = 30;
inline constexpr uint32_t kJson = 114;
inline constexpr uint32_t kFloat4 = 700;
inline constexpr uint32_t kFloat8 = 701;
inline constexpr uint32_t kBpchar = 1042;
inline constexpr uint32_t kVarchar = 1043;
inline constexpr uint32_t kDate = 1082;
inline constexpr uint32_t kTime = 1083;
inline constexpr uint32_t kTimestamp = 1114;
inline constexpr uint32_t kTimestamptz = 1184;
inline constexpr uint32_t kNumeric = 1700;
inline constexpr uint32_t kUuid = 2950;
inline constexpr uint32_t kJsonb = 3802;
}  // namespace pg_oid

struct PgType {
  uint32_t oid = 0;
  std::string name;  // the server's type name: "int4", "_int4", "mood"
  // The array kind: category 'A' with an element type (int2vector and oidvector too).
  bool is_array = false;
  uint32_t element_oid = 0;  // arrays only
  std::string element_name;  // arrays only

  bool operator==(const PgType&) const = default;
};

// The built-in type with this OID, or nullptr when the server must be asked.
const PgType* pg_builtin_type(uint32_t oid);

// Every built-in entry, in OID order.
std::span<const PgType> pg_builtin_types();

// "_int4" reads "int4[]"; every other name is returned unchanged.
std::string pg_type_display_name(const PgType& type);

// How a value of a type becomes a cell.
enum class PgValueKind : uint8_t {
  Array,
  Bool,
  Int2,
  Int4,
  Int8,
  Float4,
  Float8,
  Numeric,
  Text,  // text, varchar, bpchar, name
  Bytea,
  Uuid,
  Json,
  Jsonb,
  Date,
  Time,
  Timestamp,
  Timestamptz,
  Placeholder,  // nothing is read: "<name: binary value>"
};

// The array kind first, then the type itself by OID.
PgValueKind pg_value_kind(const PgType& type);

// The kind of an array element of type `element_oid`; Placeholder for element
// types an array text does not show.
PgValueKind pg_element_kind(uint32_t element_oid);

}  // namespace cobble
