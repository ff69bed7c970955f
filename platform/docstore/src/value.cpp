/*
 * Names object kinds and reads or compares scalars strictly by the type they hold, without
 * converting between number types.
 */
#include "docstore/value.hpp"

#include <cstring>

namespace docstore {

const char* obj_type_name(ObjType type) {
  switch (type) {
    case ObjType::Map:
      return "map";
    case ObjType::List:
      return "list";
    case ObjType::Text:
      return "text";
  }
  return "map";
}

std::string ObjId::to_string() const {
  if (is_root()) return "root";
  return "obj:" + std::to_string(counter);
}

std::optional<bool> Scalar::as_bool() const {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  return std::nullopt;
}

// A value held as unsigned gives nullopt here even when it would fit.
std::optional<int64_t> Scalar::as_i64() const {
  if (auto* n = std::get_if<int64_t>(&v)) return *n;
  return std::nullopt;
}

std::optional<uint64_t> Scalar::as_u64() const {
  if (auto* n = std::get_if<uint64_t>(&v)) return *n;
  return std::nullopt;
}

std::optional<double> Scalar::as_f64() const {
  if (auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

bool Scalar::operator==(const Scalar& other) const {
  // A signed 1 and an unsigned 1 are different values.
  if (v.index() != other.v.index()) return false;
  if (auto* d = std::get_if<double>(&v)) {
    double e = std::get<double>(other.v);
    // Compares bits, so a NaN equals an identical NaN while 0.0 and -0.0 differ.
    return std::memcmp(d, &e, sizeof e) == 0;
  }
  return v == other.v;
}

std::optional<ObjType> Value::obj_type() const {
  if (auto* o = object()) return o->type;
  return std::nullopt;
}

}  // namespace docstore
