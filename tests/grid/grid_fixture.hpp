// Small results and a shared text renderer for the grid tests.
#pragma once

#include <string>
#include <vector>

#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/query_result.hpp"
#include "grid/result_grid.hpp"

namespace cobble::grid_test {

inline CellValue I(int64_t v) {
  return CellValue::integer(v);
}
inline CellValue F(double v) {
  return CellValue::real(v);
}
inline CellValue T(std::string v) {
  return CellValue::text(std::move(v));
}
inline CellValue N() {
  return CellValue::null();
}

inline QueryResult table(std::vector<std::string> columns, std::vector<Row> rows) {
  QueryResult r;
  r.columns = std::move(columns);
  r.rows = std::move(rows);
  r.returns_rows = true;
  return r;
}

// One column, one row per cell.
inline QueryResult column(std::vector<CellValue> cells) {
  std::vector<Row> rows;
  for (CellValue& c : cells) rows.push_back({std::move(c)});
  return table({"c"}, std::move(rows));
}

// Pango renderers are costly to create: one for the whole test program.
inline const brem_ui::TextRenderer& renderer() {
  static const brem_ui::TextRenderer* r =
      new brem_ui::TextRenderer(brem_ui::Theme::light().font_family);
  return *r;
}

inline std::vector<size_t> order_of(const ResultGrid& g) {
  return g.row_order;
}

}  // namespace cobble::grid_test
