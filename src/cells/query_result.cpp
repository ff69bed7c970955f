/*
 * Applies the cell and byte limits to rows as they arrive, then packs the kept ones into a
 * QueryResult. A row's size is summed from its cells and added to the running totals, and both
 * limits are tested before anything is stored. The row limit is not tested here, so a caller asks
 * full() before it offers.
 */
#include "cells/query_result.hpp"

#include <limits>

namespace cobble {
namespace {
// Unsigned addition that overflows wraps to a value below `a`; the sum then stays at the maximum,
// which fails either limit.
uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t r = a + b;
  return r < a ? std::numeric_limits<uint64_t>::max() : r;
}
}  // namespace

uint64_t row_approx_size(const Row& row) {
  uint64_t n = 0;
  for (const CellValue& c : row) n = sat_add(n, c.approx_size());
  return n;
}

bool row_fits_budget(uint64_t bytes_so_far, uint64_t cells_so_far, const Row& row) {
  return sat_add(cells_so_far, row.size()) <= kMaxResultCells &&
         sat_add(bytes_so_far, row_approx_size(row)) <= kMaxResultBytes;
}

bool RowCollector::offer(Row row) {
  const uint64_t size = row_approx_size(row);
  return offer(std::move(row), size);
}

bool RowCollector::offer(Row row, uint64_t approx_size) {
  // The same test as row_fits_budget, with the row's size computed once.
  const uint64_t cells = sat_add(cells_, row.size());
  const uint64_t bytes = sat_add(bytes_, approx_size);
  // Reaching a limit exactly still fits. With 101 columns, 990 rows make 99990 cells; the next
  // would make 100091 and is refused, leaving both totals unchanged.
  if (cells > kMaxResultCells || bytes > kMaxResultBytes) {
    truncated_ = true;
    return false;
  }
  cells_ = cells;
  bytes_ = bytes;
  // Room for a full page at once, instead of ten reallocations on the way to it.
  if (rows_.empty()) rows_.reserve(kMaxResultRows);
  rows_.push_back(std::move(row));
  return true;
}

QueryResult RowCollector::finish(std::vector<std::string> columns,
                                 std::chrono::steady_clock::time_point start) {
  QueryResult r;
  r.columns = std::move(columns);
  r.truncated = truncated_;
  // Moves the rows out but leaves the totals as they are, so a collector serves one result.
  r.rows = take_rows();
  r.returns_rows = true;
  r.elapsed_ms = elapsed_ms(start);
  return r;
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  // 1.5 s splits into 1 s and 500000000 ns, which gives 1500.0.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - secs);
  return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace cobble
