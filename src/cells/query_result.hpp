// The result of one statement, and the limits every engine applies while it
// collects rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cells/cell_value.hpp"

namespace cobble {

inline constexpr size_t kMaxResultRows = 1000;
inline constexpr uint64_t kMaxResultCells = 100000;
inline constexpr uint64_t kMaxResultBytes = 8388608;

using Row = std::vector<CellValue>;

struct QueryResult {
  std::optional<uint64_t> affected;  // present exactly for statements that return no rows
  std::vector<std::string> columns;
  std::vector<Row> rows;
  double elapsed_ms = 0;
  bool returns_rows = false;
  bool truncated = false;

  // The result of a blank statement: nothing at all, 0 ms.
  static QueryResult empty() { return {}; }
  bool operator==(const QueryResult&) const = default;
};

uint64_t row_approx_size(const Row& row);

// Whether `row` may be kept after `bytes_so_far` bytes and `cells_so_far` cells;
// the sums saturate instead of wrapping.
bool row_fits_budget(uint64_t bytes_so_far, uint64_t cells_so_far, const Row& row);

// Keeps the rows and counters of one result. For every fetched row an engine
// asks `full()` first (then calls `mark_more_rows()` and stops, without
// converting the row), converts it and `offer()`s it; a refused row ends fetching.
class RowCollector {
 public:
  bool full() const { return rows_.size() >= kMaxResultRows; }
  // Keeps the row when it fits the budget, else marks the result truncated and answers false.
  bool offer(Row row);
  // The same, for an engine that summed row_approx_size(row) while it built the row.
  bool offer(Row row, uint64_t approx_size);
  // Marks the result truncated because a further row exists after 1000 rows.
  void mark_more_rows() { truncated_ = true; }
  bool truncated() const { return truncated_; }
  std::vector<Row> take_rows() { return std::move(rows_); }
  size_t row_count() const { return rows_.size(); }
  // The result of the row-returning statement started at `start`, with the
  // rows kept (taken from the collector) and its truncated mark.
  QueryResult finish(std::vector<std::string> columns, std::chrono::steady_clock::time_point start);

 private:
  std::vector<Row> rows_;
  uint64_t cells_ = 0;
  uint64_t bytes_ = 0;
  bool truncated_ = false;
};

// Milliseconds since `start`, as whole seconds plus nanoseconds over 1e9, times 1000.
double elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace cobble
