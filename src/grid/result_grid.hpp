// The result grid: the table view of one QueryResult. The root widget holds
// two, one for the query result and one for the browsed page. A grid owns only
// its view state (order, widths, scrolling, hover); the result it shows is
// passed in by whoever holds it, and what the grid wants done to the Session
// it hands back as a request.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/query_result.hpp"

namespace cobble {

struct ResultGrid {
  std::optional<size_t> sort_column;
  bool ascending = true;
  std::optional<size_t> hovered_row;  // a position in row_order
  std::vector<double> column_widths;
  std::vector<size_t> row_order;  // display order: indices into the result's rows
  size_t first_visible_row = 0;
  double scroll_x = 0;
  brem_ui::Rect viewport;
  double header_height = 30;
  double row_height = 26;

  // Until the grid's own module lands these only keep the window painting's
  // calls in place; they measure, fit and draw nothing.
  void measure_metrics(const brem_ui::TextRenderer&) {}
  void fit_columns(const QueryResult&, const brem_ui::TextRenderer&) {}
  void draw(brem_ui::Scene&, const brem_ui::Affine&, const brem_ui::TextRenderer&,
            const brem_ui::Theme&, const QueryResult&) const {}
};

}  // namespace cobble
