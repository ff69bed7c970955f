// The catalog of a SQLite database: its main schema's tables and views.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"

namespace cobble {

class SqliteConnection;

// One schema, "main": views first, then tables, each group by name.
brem::Expected<Catalog, std::string> sqlite_load_catalog(SqliteConnection& conn);

}  // namespace cobble
