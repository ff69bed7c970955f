// The schema navigator's view state over the Session's catalog: which schema
// and table are expanded or selected, and where the list is scrolled. It reads
// the catalog from the Session it is given and keeps none of it.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "brem_ui/render/geometry.hpp"

namespace cobble {

struct SchemaTree {
  std::optional<std::pair<std::string, std::string>> selected;  // schema, table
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
  void expand(const std::string& schema);
};

}  // namespace cobble
