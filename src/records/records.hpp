// The records every subsystem passes around: a saved connection with its
// engine, and a saved query. Plain values, cloned freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brem/uuid.hpp"

namespace cobble {

struct EngineKind {
  enum Value : uint8_t { Sqlite = 0, Postgres = 1, Mysql = 2 };
  Value value = Postgres;

  constexpr EngineKind() = default;
  constexpr EngineKind(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // "sqlite", "postgres", "mysql": the key stored in the document and in payloads.
  std::string_view key() const;
  // "SQLite", "PostgreSQL", "MySQL".
  std::string_view display_name() const;
  // 0, 5432, 3306.
  uint16_t default_port() const;
};

// The local machine by its conventional name: where a new record points.
inline constexpr std::string_view kLocalHostName = "localhost";

// Exact and case-sensitive: every text but "sqlite" and "mysql" reads as Postgres.
EngineKind engine_from_key(std::string_view key);

struct ConnectionConfig {
  brem::Uuid id;
  std::string name;
  EngineKind engine = EngineKind::Postgres;
  std::string host;
  uint16_t port = 0;  // 0: the engine's default port at connect time
  std::string database;
  std::string user;
  std::string password;  // memory only: never stored, never put into a payload
  std::string file_path;
  bool connected = false;  // never stored
  bool is_sample = false;

  // A fresh record: random id, the local host, the engine's default port.
  static ConnectionConfig create(std::string name, EngineKind engine);
  // The built-in in-memory sample database, with a new id on every call.
  static ConnectionConfig sample();
  // One line saying where the connection points.
  std::string label() const;
};

struct SavedQuery {
  brem::Uuid id;
  std::string name;
  std::string sql;
};

}  // namespace cobble
