// The CSV line format of an export: every field quoted, quotes doubled, and
// an apostrophe in front of a field that a spreadsheet would read as a
// formula.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cells/query_result.hpp"

namespace cobble {

// One field, quoted. Fields whose first character after leading ASCII white
// space and control characters is '=', '+', '-' or '@' get an apostrophe in
// front of their whole text.
std::string csv_escape_field(std::string_view field);
std::vector<std::string> csv_escape_fields(const std::vector<std::string>& fields);

// The cells' display texts, in column order.
std::vector<std::string> row_display_texts(const Row& row);

// The escaped fields joined by "," and ended by a line feed.
std::string csv_line(const std::vector<std::string>& fields);

}  // namespace cobble
