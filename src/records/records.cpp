/*
 * Translates engines to and from their keys, supplies their names and ports, and builds and labels
 * connection records. Postgres is the fallback in both directions.
 */
#include "records/records.hpp"

namespace cobble {

std::string_view EngineKind::key() const {
  switch (value) {
    case EngineKind::Sqlite:
      return "sqlite";
    case EngineKind::Mysql:
      return "mysql";
    case EngineKind::Postgres:
      break;
  }
  return "postgres";
}

std::string_view EngineKind::display_name() const {
  switch (value) {
    case EngineKind::Sqlite:
      return "SQLite";
    case EngineKind::Mysql:
      return "MySQL";
    case EngineKind::Postgres:
      break;
  }
  return "PostgreSQL";
}

uint16_t EngineKind::default_port() const {
  switch (value) {
    case EngineKind::Sqlite:
      return 0;
    case EngineKind::Mysql:
      return 3306;
    case EngineKind::Postgres:
      break;
  }
  return 5432;
}

// Must mirror key(): a string changed in only one of the two would make a stored SQLite or MySQL
// record read back as Postgres.
EngineKind engine_from_key(std::string_view k) {
  if (k == "sqlite") return EngineKind::Sqlite;
  if (k == "mysql") return EngineKind::Mysql;
  return EngineKind::Postgres;
}

// SQLite records get the host as well, with port 0; label() ignores both for that engine.
ConnectionConfig ConnectionConfig::create(std::string name, EngineKind engine) {
  ConnectionConfig c;
  c.id = brem::Uuid::new_v4();
  c.name = std::move(name);
  c.engine = engine;
  c.host = std::string(kLocalHostName);
  c.port = engine.default_port();
  return c;
}

ConnectionConfig ConnectionConfig::sample() {
  ConnectionConfig c;
  c.id = brem::Uuid::new_v4();
  c.name = "Sample \xC2\xB7 chinook";
  c.engine = EngineKind::Sqlite;
  c.port = 0;
  c.database = "main";
  c.file_path = ":memory:";
  // Starts out connected, unlike a record from create().
  c.connected = true;
  c.is_sample = true;
  return c;
}

std::string ConnectionConfig::label() const {
  if (engine == EngineKind::Sqlite) {
    if (file_path == ":memory:") return "in-memory";
    return file_path.empty() ? "no file" : file_path;
  }
  // The port is printed as stored, so 0 shows as 0 and not as the engine's default.
  return host + ":" + std::to_string(port) + "/" + database;
}

}  // namespace cobble
