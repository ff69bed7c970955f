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
};

}  // namespace cobble
