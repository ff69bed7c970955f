// The result grid: the table view of one QueryResult. The root widget holds
// two, one for the query result and one for the browsed page. A grid owns only
// its view state (order, widths, scrolling, hover); the result it shows is
// handed to every operation that needs rows, by whoever holds it, and it must
// be the result the grid was last fitted to.
//
// Window thread only. Nothing here fails: every position and delta is clamped
// or answered with "nothing".
//
// Files: result_grid.cpp (metrics, fitting, scrolling, hit tests),
// row_order.cpp (the row comparison and sorting), grid_draw.cpp (painting).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/query_result.hpp"

namespace cobble {

enum class RowOrdering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Orders rows `a` and `b` of `result` by their cells at `column`:
//  - a missing cell (row index outside the result, or a row without that
//    cell) before anything present, two missing ones equal;
//  - NULL before every other cell, two NULLs equal;
//  - two numbers (Int or Float, an Int taken as a double) by value, equal
//    when either is NaN;
//  - otherwise the display texts, lower-cased (full Unicode), bytewise.
// Descending reverses the answer, so missing cells and NULLs come last.
//
// This is not a strict weak order (NaN equals every number; a number against
// a text compares as text), so it must not be handed to std::sort or
// std::stable_sort; ResultGrid::sort uses brem::stable_merge_sort.
RowOrdering compare_rows(const QueryResult& result, size_t a, size_t b, size_t column,
                         bool ascending);

struct ResultGrid {
  // Column whose values order the rows; none: the result's own order.
  std::optional<size_t> sort_column;
  bool ascending = true;
  // Row under the pointer, as a position in row_order; input sets it from row_at.
  std::optional<size_t> hovered_row;
  std::vector<double> column_widths;  // px, one per result column
  // Display order: position p shows row row_order[p] of the result.
  std::vector<size_t> row_order;
  size_t first_visible_row = 0;  // vertical scroll, a position in row_order
  double scroll_x = 0;           // px the columns are shifted left, in [0, max_scroll_x()]
  brem_ui::Rect viewport;        // the grid's area, header band included; set by layout
  double header_height = 30;
  double row_height = 26;

  // Header and row height from the height of "Ag" at 13 px.
  void measure_metrics(const brem_ui::TextRenderer& text);

  // For a new result: metrics, widths from the header texts and the first 60
  // rows, both scrolls back to 0, the row order rebuilt. The sort column and
  // direction and the hovered row are kept.
  void fit_columns(const QueryResult& result, const brem_ui::TextRenderer& text);

  // Rebuilds row_order for the sort column and direction; rows that compare
  // equal keep their result order.
  void sort(const QueryResult& result);

  // The sort column flips its direction; another column becomes the sort
  // column, ascending. Then sorts. Scrolling is kept.
  void click_header(size_t column, const QueryResult& result);

  // Moves first_visible_row by `delta`, clamped so that the last of
  // `total_rows` rows is at most the bottom visible one.
  void scroll_rows_by(int64_t delta, size_t total_rows);
  // Moves scroll_x by `dx`, clamped to [0, max_scroll_x()].
  void scroll_x_by(double dx);

  // The position in row_order of the row slot at `p`, if a row is shown there.
  std::optional<size_t> row_at(brem_ui::Point p) const;
  // The column whose header cell holds `p`.
  std::optional<size_t> header_column_at(brem_ui::Point p) const;

  // Whole rows that fit below the header band.
  size_t visible_rows() const;
  double total_width() const;
  double max_scroll_x() const;

  // Paints the grid with `result` into `scene`. Only the columns that
  // intersect the viewport and the visible rows are measured and drawn.
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
            const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
            const QueryResult& result) const;
};

}  // namespace cobble
