// The state of the window's result grids, schema navigator and connection
// form, as the root widget holds it from the start. Their drawing, input and
// the rest of their behaviour live with their own modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actions/records.hpp"
#include "brem_ui/render/geometry.hpp"

namespace cobble {

// The table view of one QueryResult; it owns no result.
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

// The navigator's view state over the Session's catalog.
struct SchemaTree {
  std::optional<std::pair<std::string, std::string>> selected;
  // "main" is the one schema of every SQLite catalog, so a SQLite database
  // shows its tables without a click.
  std::set<std::string> expanded_schemas{"main"};
  std::set<std::pair<std::string, std::string>> expanded_tables;
  brem_ui::Rect rect;
  brem_ui::Point pointer;
  size_t scroll = 0;
  double row_height = 24;
  double header_height = 26;

  // Never removes: an operation that focuses a schema only adds to what the
  // user expanded.
  void expand(const std::string& schema) { expanded_schemas.insert(schema); }
};

// The new-connection form: closed or open for the life of the window.
struct ConnectionModal {
  bool is_open = false;
  EngineKind engine = EngineKind::Postgres;

  void open() {
    is_open = true;
    engine = EngineKind::Postgres;
  }
};

}  // namespace cobble
