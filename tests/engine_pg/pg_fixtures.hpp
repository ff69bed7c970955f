// Byte fixtures in PostgreSQL's binary transfer format.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cells/cell_value.hpp"
#include "engine_pg/pg_types.hpp"
#include "support/cell_printing.hpp"

namespace cobble::pgtest {

// Builds values byte by byte, most significant byte first, as PostgreSQL's binary format has them.
// Bytes splits wider numbers into narrower ones down to u8, so u32(0x01020304) appends 01 02 03
// 04. The free functions wrap it to give finished strings, which array1 can take as elements, and
// the two lookups at the end copy entries out of the built-in type table.
struct Bytes {
  std::string s;
  Bytes& u8(uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
  // The cast keeps the two's complement bits, so -1 is written as FF FF.
  Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(v & 0xFFFFFFFF); }
  Bytes& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
  Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  Bytes& f64(double v) { return u64(std::bit_cast<uint64_t>(v)); }
  Bytes& raw(std::string_view v) {
    s += v;
    return *this;
  }
  // Lets the functions below return a Bytes where a std::string is declared.
  operator std::string() const { return s; }
};

// Digits are base 10000 and weight is the power of the first: 12345.67 is numeric(3, 1, 0, 2, {1,
// 2345, 6700}). ndigits is written as given, without comparison to the list's length.
inline std::string numeric(uint16_t ndigits, int16_t weight, uint16_t sign, uint16_t dscale,
                           std::initializer_list<uint16_t> digits) {
  Bytes b;
  b.u16(ndigits).i16(weight).u16(sign).u16(dscale);
  for (uint16_t d : digits) b.u16(d);
  return b;
}

inline std::string be_i16(int16_t v) {
  return Bytes().i16(v);
}
inline std::string be_i32(int32_t v) {
  return Bytes().i32(v);
}
inline std::string be_i64(int64_t v) {
  return Bytes().i64(v);
}
inline std::string be_f32(float v) {
  return Bytes().f32(v);
}
inline std::string be_f64(double v) {
  return Bytes().f64(v);
}

// A one-dimensional array of already encoded elements (nullopt for NULL).
inline std::string array1(uint32_t element_oid,
                          const std::vector<std::optional<std::string>>& elems) {
  Bytes b;
  bool has_null = false;
  for (const auto& e : elems) has_null = has_null || !e;
  // Header order: one dimension, null flag, element type, element count, lower bound 1. An empty
  // list still gives one dimension, of length 0.
  b.i32(1).i32(has_null ? 1 : 0).u32(element_oid).i32(static_cast<int32_t>(elems.size())).i32(1);
  for (const auto& e : elems) {
    if (!e) {
      // A NULL is length -1 with no bytes after it, unlike an empty element, whose length is 0.
      b.i32(-1);
    } else {
      b.i32(static_cast<int32_t>(e->size())).raw(*e);
    }
  }
  return b;
}

// The array types of the built-in table, by element name: array_type("int4") is _int4.
inline PgType array_type(std::string_view element) {
  for (const PgType& t : pg_builtin_types()) {
    if (t.is_array && t.element_name == element && t.name == "_" + std::string(element)) return t;
  }
  // An unknown name gives a default PgType, not a failure.
  return {};
}

inline PgType type_named(std::string_view name) {
  for (const PgType& t : pg_builtin_types()) {
    if (t.name == name) return t;
  }
  return {};
}

}  // namespace cobble::pgtest
