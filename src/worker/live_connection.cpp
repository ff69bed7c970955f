/*
 * Opens a connection from its saved configuration and routes the work on it to the engine that
 * holds it, by visiting the variant. SQLite work goes to functions linked into the program;
 * PostgreSQL and MySQL work goes through the function table of a loaded engine, which is handed
 * the raw connection pointer. Failures come back as text in the Expected, never as a half-open
 * connection. Browsing only builds a SELECT and then takes the same path as typed SQL.
 */
#include "worker/live_connection.hpp"

#include "brem/overloaded.hpp"
#include "cells/sql_identifier.hpp"
#include "engine_sqlite/sqlite_catalog.hpp"
#include "engine_sqlite/sqlite_run.hpp"

namespace cobble {

brem::Expected<LiveConnection, std::string> open_live_connection(const ConnectionConfig& config) {
  if (config.is_sample) {
    auto sample = open_sample_sqlite();
    if (!sample) return brem::unexpected(std::move(sample).error());
    return LiveConnection{std::move(*sample)};
  }
  switch (config.engine) {
    case EngineKind::Sqlite: {
      // Checked here so an empty path never reaches the file system; blanks are a name.
      if (config.file_path.empty()) {
        return brem::unexpected(std::string("SQLite connection has no file path"));
      }
      auto file = open_sqlite_file(config.file_path);
      if (!file) return brem::unexpected(std::move(file).error());
      return LiveConnection{std::move(*file)};
    }
    case EngineKind::Mysql:
    case EngineKind::Postgres: {
      auto engine = server_engine(config.engine);
      if (!engine) return brem::unexpected(std::move(engine).error());
      auto connection = (*engine)->connect(config);
      if (!connection) return brem::unexpected(std::move(connection).error());
      // The raw pointer gets its owner as soon as connect has succeeded: from here on, dropping
      // the wrapper closes the connection. PgLink and MysqlLink wrap the same type, so which of
      // the two is chosen below decides the branch every later visit takes.
      ServerConnection server(*engine, *connection);
      if (config.engine == EngineKind::Mysql) return LiveConnection{MysqlLink{std::move(server)}};
      return LiveConnection{PgLink{std::move(server)}};
    }
  }
  return brem::unexpected(
      std::string("unknown database engine"));  // not reachable: every kind is handled
}

brem::Expected<Catalog, std::string> LiveConnection::load_catalog() {
  auto catalog =
      std::visit(brem::Overloaded{
                     [](SqliteConnection& c) { return sqlite_load_catalog(c); },
                     [](PgLink& c) { return c.server.engine().load_catalog(c.server.raw()); },
                     [](MysqlLink& c) { return c.server.engine().load_catalog(c.server.raw()); },
                 },
                 engine);
  // The catalog is kept for as long as the connection lives: not with the
  // room its lists grew into while it was read.
  if (catalog) shrink_to_fit(*catalog);
  // A failed read passes through unchanged, with the connection still open; the caller decides
  // whether that matters.
  return catalog;
}

brem::Expected<QueryResult, std::string> LiveConnection::run_sql(std::string_view sql) {
  return std::visit(
      brem::Overloaded{
          [&](SqliteConnection& c) { return sqlite_run(c, sql); },
          [&](PgLink& c) { return c.server.engine().run_sql(c.server.raw(), sql); },
          [&](MysqlLink& c) { return c.server.engine().run_sql(c.server.raw(), sql); },
      },
      engine);
}

brem::Expected<QueryResult, std::string> LiveConnection::browse_table(std::string_view schema,
                                                                      std::string_view table,
                                                                      uint64_t limit,
                                                                      uint64_t offset) {
  // The quote character belongs to the engine: SQLite's is fixed here, a server engine brings its
  // own in its table.
  const char quote = std::visit(brem::Overloaded{
                                    [](const SqliteConnection&) { return '"'; },
                                    [](const PgLink& c) { return c.server.engine().quote; },
                                    [](const MysqlLink& c) { return c.server.engine().quote; },
                                },
                                engine);
  return run_sql(browse_statement(schema, table, limit, offset, quote));
}

// The handle shares ownership of the interrupt or token and holds no reference to this object, so
// another thread can use a copy without touching the connection the worker is using.
CancelHandle LiveConnection::cancel_handle() const {
  return std::visit(brem::Overloaded{
                        [](const SqliteConnection& c) {
                          return CancelHandle{CancelHandle::Sqlite{c.interrupt_handle()}};
                        },
                        [](const PgLink& c) {
                          return CancelHandle{CancelHandle::Postgres{ServerCancel::of(c.server)}};
                        },
                        [](const MysqlLink& c) {
                          return CancelHandle{CancelHandle::Mysql{ServerCancel::of(c.server)}};
                        },
                    },
                    engine);
}

std::string browse_statement(std::string_view schema, std::string_view table, uint64_t limit,
                             uint64_t offset, char quote) {
  // Names cannot be bound as parameters, so they are quoted into the text; the numbers are
  // unsigned and add only digits. Schema main, table users, limit 100, offset 200 and a double
  // quote give SELECT * FROM "main"."users" LIMIT 100 OFFSET 200.
  std::string sql = "SELECT * FROM ";
  sql.append(quote_identifier(schema, quote))
      .append(".")
      .append(quote_identifier(table, quote))
      .append(" LIMIT ")
      .append(std::to_string(limit))
      .append(" OFFSET ")
      .append(std::to_string(offset));
  return sql;
}

}  // namespace cobble
