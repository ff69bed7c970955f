// The one open database connection the worker owns, whatever its engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"
#include "cells/query_result.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "records/records.hpp"
#include "worker/cancel.hpp"
#include "worker/server_engines.hpp"

namespace cobble {

// A PostgreSQL or MySQL connection, held by that engine's shared object.
struct PgLink {
  ServerConnection server;
};
struct MysqlLink {
  ServerConnection server;
};

// Engines are matched here, not called through an interface. Adding an engine
// is one alternative in `engine`, one in CancelHandle, and one branch in each
// dispatch of live_connection.cpp and cancel.cpp. Dropping it closes the connection.
struct LiveConnection {
  std::variant<SqliteConnection, PgLink, MysqlLink> engine;

  brem::Expected<Catalog, std::string> load_catalog();
  brem::Expected<QueryResult, std::string> run_sql(std::string_view sql);
  // One page of a table through run_sql, so every limit of a statement applies.
  brem::Expected<QueryResult, std::string> browse_table(std::string_view schema,
                                                        std::string_view table, uint64_t limit,
                                                        uint64_t offset);
  CancelHandle cancel_handle() const;
};

// The sample flag wins over engine and path. The password must already be
// filled in. A server's engine is loaded here at its first connection.
brem::Expected<LiveConnection, std::string> open_live_connection(const ConnectionConfig& config);

// SELECT * FROM <schema>.<table> LIMIT <limit> OFFSET <offset>, both names quoted with `quote`.
std::string browse_statement(std::string_view schema, std::string_view table, uint64_t limit,
                             uint64_t offset, char quote);

}  // namespace cobble
