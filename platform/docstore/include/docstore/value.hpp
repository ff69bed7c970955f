// What a document holds: maps, lists and text objects, each with an id, and the
// scalars stored under map keys and list positions.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace docstore {

enum class ObjType : uint8_t { Map, List, Text };

// "map", "list", "text".
const char* obj_type_name(ObjType type);

// Identifies one object of a document. Ids are never reused within a document's
// history, so an id that outlived its object reads as "no such object".
struct ObjId {
  uint64_t counter = 0;  // 0 is the root map

  static constexpr ObjId root() { return ObjId{}; }
  constexpr bool is_root() const { return counter == 0; }
  std::string to_string() const;  // "root" or "obj:<counter>"

  auto operator<=>(const ObjId&) const = default;
};

inline constexpr ObjId ROOT{};

struct Scalar {
  // The order matches the variant's alternatives.
  enum class Kind : uint8_t { Null, Bool, Int, Uint, F64, Str };

  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string> v;

  static Scalar null() { return Scalar{}; }
  static Scalar boolean(bool b) { return Scalar{b}; }
  static Scalar i64(int64_t n) { return Scalar{n}; }
  static Scalar u64(uint64_t n) { return Scalar{n}; }
  static Scalar f64(double d) { return Scalar{d}; }
  static Scalar str(std::string s) { return Scalar{std::move(s)}; }

  Kind kind() const { return static_cast<Kind>(v.index()); }
  bool is_null() const { return v.index() == 0; }
  const std::string* as_str() const { return std::get_if<std::string>(&v); }
  std::optional<bool> as_bool() const;
  std::optional<int64_t> as_i64() const;
  std::optional<uint64_t> as_u64() const;
  std::optional<double> as_f64() const;

  // Same kind and same value. Floats compare by their bits, so a stored NaN
  // equals itself and 0.0 differs from -0.0.
  bool operator==(const Scalar& other) const;
};

// A nested object as a read sees it.
struct ObjRef {
  ObjType type = ObjType::Map;
  ObjId id;
  bool operator==(const ObjRef&) const = default;
};

// What a map key or list position holds: a scalar (copied) or a nested object.
struct Value {
  std::variant<Scalar, ObjRef> v;

  bool is_scalar() const { return v.index() == 0; }
  bool is_object() const { return v.index() == 1; }
  const Scalar* scalar() const { return std::get_if<Scalar>(&v); }
  const ObjRef* object() const { return std::get_if<ObjRef>(&v); }
  std::optional<ObjType> obj_type() const;
  bool operator==(const Value&) const = default;
};

}  // namespace docstore

template <>
struct std::hash<docstore::ObjId> {
  size_t operator()(const docstore::ObjId& id) const noexcept {
    return std::hash<uint64_t>{}(id.counter);
  }
};
