// Running one SQL statement on a PostgreSQL connection.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "cells/query_result.hpp"
#include "engine_pg/pg_connection.hpp"

namespace cobble {

// The piece in front of every failure to prepare the statement.
inline constexpr std::string_view kPgOneStatement =
    "Only one SQL statement at a time is supported: ";

// Prepares the trimmed text as one unnamed statement and runs it without
// parameters: rows stream in binary single-row mode under the result limits,
// the rest are drained unconverted; a statement without result columns gives
// its affected count. A COPY is ended at once and fails.
brem::Expected<QueryResult, std::string> pg_run(PgConnection& conn, std::string_view sql);

}  // namespace cobble
