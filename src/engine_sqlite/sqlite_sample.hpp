// The built-in sample database: a small music store.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"

namespace cobble {

class SqliteConnection;

// Creates the tables, indexes and view, then their rows.
extern const std::string_view kSampleSchemaSql;
extern const std::string_view kSampleRowsSql;

// Runs the schema script, then the rows script, each as one batch.
brem::Expected<void, std::string> load_sample_data(SqliteConnection& conn);

}  // namespace cobble
