// Running one statement of the user's SQL on a SQLite connection.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "cells/query_result.hpp"

struct sqlite3_stmt;

namespace cobble {

class SqliteConnection;

// Runs exactly one statement (trailing semicolons, blanks and comments are
// fine) under the result limits. Blank SQL gives the empty result untouched.
brem::Expected<QueryResult, std::string> sqlite_run(SqliteConnection& conn, std::string_view sql);

// The name of result column `index`; "?" when SQLite's name is not valid UTF-8.
std::string sqlite_column_name(sqlite3_stmt* stmt, int index);

}  // namespace cobble
