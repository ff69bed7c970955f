/*
 * Keeps a fixed table of built-in types and decides from a type how its values are decoded. The
 * table is built on first use, sorted by OID and then only read, and the lookup is a binary search
 * that relies on this order. A lookup that misses gives nullptr, which leaves the caller to find
 * the type elsewhere. Choosing the kind does not consult the table: it needs only the array flag
 * and the OID, so a non-array type with an OID the switch does not list becomes a placeholder.
 */
#include "engine_pg/pg_types.hpp"

#include <algorithm>
#include <vector>

namespace cobble {
namespace {

// A type without elements: element OID 0 and an empty element name.
PgType plain(uint32_t oid, const char* name) {
  return PgType{oid, name, false, 0, {}};
}
// The element's name is stored beside its OID, so a reader of the entry needs no second lookup.
// Both must agree with the element's own entry.
PgType array(uint32_t oid, const char* name, uint32_t elem, const char* elem_name) {
  return PgType{oid, name, true, elem, elem_name};
}

// Known without asking the server: the decoded types, their arrays, and the
// common built-ins that show a placeholder. Checked against a live server by the tests.
const std::vector<PgType>& table() {
  // Built once, even when several threads make the first call, and kept until the program ends.
  // Pointers and spans handed out therefore stay valid as long as the vector is never changed.
  static const std::vector<PgType> types = [] {
    std::vector<PgType> t = {
        plain(16, "bool"),
        plain(17, "bytea"),
        plain(18, "char"),
        plain(19, "name"),
        plain(20, "int8"),
        plain(21, "int2"),
        array(22, "int2vector", 21, "int2"),
        plain(23, "int4"),
        plain(24, "regproc"),
        plain(25, "text"),
        plain(26, "oid"),
        plain(27, "tid"),
        plain(28, "xid"),
        plain(29, "cid"),
        array(30, "oidvector", 26, "oid"),
        plain(114, "json"),
        plain(142, "xml"),
        array(143, "_xml", 142, "xml"),
        array(199, "_json", 114, "json"),
        plain(600, "point"),
        plain(650, "cidr"),
        array(651, "_cidr", 650, "cidr"),
        plain(700, "float4"),
        plain(701, "float8"),
        plain(705, "unknown"),
        plain(790, "money"),
        array(791, "_money", 790, "money"),
        plain(829, "macaddr"),
        plain(869, "inet"),
        array(1000, "_bool", 16, "bool"),
        array(1001, "_bytea", 17, "bytea"),
        array(1002, "_char", 18, "char"),
        array(1003, "_name", 19, "name"),
        array(1005, "_int2", 21, "int2"),
        array(1006, "_int2vector", 22, "int2vector"),
        array(1007, "_int4", 23, "int4"),
        array(1009, "_text", 25, "text"),
        array(1013, "_oidvector", 30, "oidvector"),
        array(1014, "_bpchar", 1042, "bpchar"),
        array(1015, "_varchar", 1043, "varchar"),
        array(1016, "_int8", 20, "int8"),
        array(1021, "_float4", 700, "float4"),
        array(1022, "_float8", 701, "float8"),
        array(1028, "_oid", 26, "oid"),
        array(1040, "_macaddr", 829, "macaddr"),
        array(1041, "_inet", 869, "inet"),
        plain(1042, "bpchar"),
        plain(1043, "varchar"),
        plain(1082, "date"),
        plain(1083, "time"),
        plain(1114, "timestamp"),
        array(1115, "_timestamp", 1114, "timestamp"),
        array(1182, "_date", 1082, "date"),
        array(1183, "_time", 1083, "time"),
        plain(1184, "timestamptz"),
        array(1185, "_timestamptz", 1184, "timestamptz"),
        plain(1186, "interval"),
        array(1187, "_interval", 1186, "interval"),
        array(1231, "_numeric", 1700, "numeric"),
        plain(1266, "timetz"),
        array(1270, "_timetz", 1266, "timetz"),
        plain(1560, "bit"),
        array(1561, "_bit", 1560, "bit"),
        plain(1562, "varbit"),
        array(1563, "_varbit", 1562, "varbit"),
        plain(1700, "numeric"),
        plain(2249, "record"),
        plain(2278, "void"),
        plain(2287, "_record"),  // category 'P': a pseudo-type, not the array kind
        plain(2950, "uuid"),
        array(2951, "_uuid", 2950, "uuid"),
        plain(3802, "jsonb"),
        array(3807, "_jsonb", 3802, "jsonb"),
    };
    // Lets entries be listed in any order while the binary search still works. OIDs must be
    // unique: of two entries with the same OID, the lookup would find only one.
    std::sort(t.begin(), t.end(), [](const PgType& a, const PgType& b) { return a.oid < b.oid; });
    return t;
  }();
  return types;
}

}  // namespace

std::span<const PgType> pg_builtin_types() {
  return table();
}

const PgType* pg_builtin_type(uint32_t oid) {
  const auto& t = table();
  // Finds the first entry whose OID is not smaller, which need not be a match: 31 lands on 114,
  // and a value above the last entry lands on the end. Hence both tests before the address is
  // returned.
  auto it = std::lower_bound(t.begin(), t.end(), oid,
                             [](const PgType& a, uint32_t o) { return a.oid < o; });
  return it != t.end() && it->oid == oid ? &*it : nullptr;
}

std::string pg_type_display_name(const PgType& type) {
  // Goes by the leading underscore and not by is_array. So "_record", a plain entry here, reads
  // "record[]", while int2vector keeps its name although it is an array.
  if (!type.name.empty() && type.name[0] == '_') return type.name.substr(1) + "[]";
  return type.name;
}

PgValueKind pg_element_kind(uint32_t oid) {
  // Bytea is left out on purpose of the element kinds: pg_value_kind handles it for a whole cell,
  // and inside an array it falls to Placeholder. So do elements that are arrays themselves, such
  // as the int2vector elements of "_int2vector".
  switch (oid) {
    case pg_oid::kBool:
      return PgValueKind::Bool;
    case pg_oid::kInt2:
      return PgValueKind::Int2;
    case pg_oid::kInt4:
      return PgValueKind::Int4;
    case pg_oid::kInt8:
      return PgValueKind::Int8;
    case pg_oid::kFloat4:
      return PgValueKind::Float4;
    case pg_oid::kFloat8:
      return PgValueKind::Float8;
    case pg_oid::kNumeric:
      return PgValueKind::Numeric;
    // These four share one kind because their binary form is simply the characters.
    case pg_oid::kText:
    case pg_oid::kVarchar:
    case pg_oid::kBpchar:
    case pg_oid::kName:
      return PgValueKind::Text;
    case pg_oid::kDate:
      return PgValueKind::Date;
    case pg_oid::kTime:
      return PgValueKind::Time;
    case pg_oid::kTimestamp:
      return PgValueKind::Timestamp;
    case pg_oid::kTimestamptz:
      return PgValueKind::Timestamptz;
    case pg_oid::kUuid:
      return PgValueKind::Uuid;
    case pg_oid::kJson:
      return PgValueKind::Json;
    case pg_oid::kJsonb:
      return PgValueKind::Jsonb;
    default:
      return PgValueKind::Placeholder;
  }
}

PgValueKind pg_value_kind(const PgType& type) {
  // Must come before the OID tests: int2vector has no case in the switch and would become a
  // placeholder, as would array types looked up at run time, whose OIDs cannot be listed.
  if (type.is_array) return PgValueKind::Array;
  if (type.oid == pg_oid::kBytea) return PgValueKind::Bytea;
  return pg_element_kind(type.oid);
}

}  // namespace cobble
