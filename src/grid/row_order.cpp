// Ordering the grid's rows by a column.
//
// The comparison reads each cell as a key: what it is (missing, NULL, a
// number, anything else), its value when it is a number and its lower-cased
// display text. Sorting builds the keys of all rows once, so a sort of n rows
// lower-cases n texts rather than two per comparison; compare_rows builds the
// two keys it needs and answers with the same comparison.
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "brem/merge_sort.hpp"
#include "grid/lower_case.hpp"
#include "grid/result_grid.hpp"

namespace cobble {

namespace {

struct SortKey {
  enum class Kind : uint8_t { Missing, Null, Number, Other };
  Kind kind = Kind::Missing;
  double number = 0;
  std::string lowered;  // the display text lower-cased; empty for Missing and Null
};

// `number_texts`: whether a number's key needs its text, which it does
// unless every cell it will meet is a number, NULL or missing.
SortKey sort_key(const QueryResult& result, size_t row, size_t column, bool number_texts = true) {
  SortKey key;
  if (row >= result.rows.size() || column >= result.rows[row].size()) return key;
  const CellValue& cell = result.rows[row][column];
  if (cell.is_null()) {
    key.kind = SortKey::Kind::Null;
    return key;
  }
  if (const int64_t* i = cell.as_int()) {
    key.kind = SortKey::Kind::Number;
    key.number = static_cast<double>(*i);
  } else if (const double* f = cell.as_float()) {
    key.kind = SortKey::Kind::Number;
    key.number = *f;
  } else {
    key.kind = SortKey::Kind::Other;
  }
  // Against a text, a number compares as text.
  if (key.kind == SortKey::Kind::Other || number_texts) key.lowered = unicode_lower(cell.display());
  return key;
}

RowOrdering compare_ascending(const SortKey& a, const SortKey& b) {
  using Kind = SortKey::Kind;
  for (Kind first : {Kind::Missing, Kind::Null}) {
    if (a.kind == first || b.kind == first) {
      if (a.kind == b.kind) return RowOrdering::Equal;
      return a.kind == first ? RowOrdering::Less : RowOrdering::Greater;
    }
  }
  if (a.kind == Kind::Number && b.kind == Kind::Number) {
    if (std::isnan(a.number) || std::isnan(b.number) || a.number == b.number)
      return RowOrdering::Equal;
    return a.number < b.number ? RowOrdering::Less : RowOrdering::Greater;
  }
  // std::string compares its bytes as unsigned char, a proper prefix first.
  const int c = a.lowered.compare(b.lowered);
  if (c == 0) return RowOrdering::Equal;
  return c < 0 ? RowOrdering::Less : RowOrdering::Greater;
}

RowOrdering compare_keys(const SortKey& a, const SortKey& b, bool ascending) {
  const RowOrdering o = compare_ascending(a, b);
  if (ascending) return o;
  return static_cast<RowOrdering>(-static_cast<int>(o));
}

}  // namespace

RowOrdering compare_rows(const QueryResult& result, size_t a, size_t b, size_t column,
                         bool ascending) {
  return compare_keys(sort_key(result, a, column), sort_key(result, b, column), ascending);
}

void ResultGrid::sort(const QueryResult& result) {
  row_order.resize(result.rows.size());
  std::iota(row_order.begin(), row_order.end(), size_t{0});
  if (!sort_column) return;
  const size_t column = *sort_column;
  bool all_numbers = true;
  for (const Row& row : result.rows) {
    if (column >= row.size()) continue;
    const CellValue& cell = row[column];
    if (!cell.is_null() && !cell.as_int() && !cell.as_float()) {
      all_numbers = false;
      break;
    }
  }
  std::vector<SortKey> keys;
  keys.reserve(row_order.size());
  for (size_t r = 0; r < row_order.size(); ++r)
    keys.push_back(sort_key(result, r, column, !all_numbers));
  const bool asc = ascending;
  brem::stable_merge_sort(row_order, [&](size_t a, size_t b) {
    return compare_keys(keys[a], keys[b], asc) == RowOrdering::Less;
  });
}

void ResultGrid::click_header(size_t column, const QueryResult& result) {
  if (sort_column == column) {
    ascending = !ascending;
  } else {
    sort_column = column;
    ascending = true;
  }
  sort(result);
}

}  // namespace cobble
