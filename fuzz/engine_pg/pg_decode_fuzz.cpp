// Feeds arbitrary bytes to the NUMERIC and array decoders. The first byte picks
// the column type, the rest is the value. Beyond not crashing, a decoded text
// must be valid UTF-8 and an array text must fit in one cell.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brem/utf8.hpp"
#include "cells/cell_value.hpp"
#include "engine_pg/pg_decode.hpp"

namespace {

// The column types a first byte picks, in this fixed order (the seeds rely on it):
// numeric, the vector types, arrays of every shown element type, two unshown ones.
constexpr uint32_t kColumnOids[] = {1700, 22,   30,   1000, 1005, 1007, 1016, 1021,
                                    1022, 1231, 1009, 1015, 1014, 1003, 1182, 1183,
                                    1115, 1185, 2951, 199,  3807, 1001, 1187};

const std::vector<cobble::PgType>& column_types() {
  static const std::vector<cobble::PgType> types = [] {
    std::vector<cobble::PgType> t;
    for (uint32_t oid : kColumnOids) t.push_back(*cobble::pg_builtin_type(oid));
    return t;
  }();
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& types = column_types();
  const cobble::PgType& type = types[data[0] % types.size()];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  if (cobble::PgNumeric::accepts(type)) {
    auto n = cobble::PgNumeric::from_sql(type, raw);
    if (n) {
      for (char c : n->text) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' ||
              std::string_view("NaInfity").find(c) != std::string_view::npos)) {
          __builtin_trap();
        }
      }
    }
    return 0;
  }
  auto a = cobble::PgArray::from_sql(type, raw);
  if (a) {
    if (!brem::utf8::valid(a->text)) __builtin_trap();
    if (a->text.size() > cobble::kMaxCellTextBytes) __builtin_trap();
  }
  return 0;
}
