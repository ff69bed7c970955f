// A SQLite file holding a large database's schema: `tables` tables of 20
// columns each (mixed declared types), made once per size and kept under
// /tmp for later runs. The window benchmarks connect to it as a user would.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine_sqlite/sqlite_connection.hpp"

namespace bench_common {

// Builds a schema-only SQLite file and hands back its path, or an empty string when the database
// cannot be opened or the SQL fails. A file already under the final name is returned at once,
// without being opened. Otherwise the tables are created in a file named for this process, which
// takes the final name only after the commit, so a half-built schema never appears there. That
// name carries just the table and column counts: a change to column types or table names alone
// still finds the old file.
inline constexpr int kCatalogFileColumns = 20;

// The name of table `t` of a catalog file; the last one sorts last.
inline std::string catalog_file_table(int t) {
  static const char* const words[] = {"albums",    "tracks", "artists",   "invoices", "customers",
                                      "employees", "genres", "playlists", "media",    "orders"};
  char digits[16];
  // Zero padding makes text order match number order up to 99999: 12 gives t00012_artists, ahead
  // of t00100_albums.
  std::snprintf(digits, sizeof digits, "%05d", t);
  return std::string("t") + digits + "_" + words[t % 10];
}

inline std::string catalog_file(int tables) {
  const std::string path = "/tmp/cobble-bench-catalog-" + std::to_string(tables) + "x" +
                           std::to_string(kCatalogFileColumns) + ".db";
  if (std::filesystem::exists(path)) return path;
  const std::string partial = path + "." + std::to_string(getpid());
  // Process ids get reused, and tables left by an interrupted run would make CREATE TABLE fail.
  std::filesystem::remove(partial);
  auto c = cobble::open_sqlite_file(partial);
  if (!c) return {};
  // Needs at least kCatalogFileColumns entries, since the loop below indexes it up to that count.
  static const char* const kColumns[] = {"id INTEGER PRIMARY KEY",
                                         "name TEXT NOT NULL",
                                         "created_at TIMESTAMP",
                                         "updated_at TIMESTAMP",
                                         "total NUMERIC(12,2)",
                                         "unit_price NUMERIC(12,2)",
                                         "quantity INTEGER",
                                         "description TEXT",
                                         "status VARCHAR(32)",
                                         "owner_id INTEGER",
                                         "parent_id INTEGER",
                                         "email VARCHAR(255)",
                                         "country VARCHAR(64)",
                                         "city VARCHAR(64)",
                                         "postal_code VARCHAR(16)",
                                         "phone VARCHAR(32)",
                                         "rating REAL",
                                         "notes TEXT",
                                         "is_active BOOLEAN DEFAULT 1",
                                         "external_ref BLOB"};
  std::string columns;
  for (int i = 0; i < kCatalogFileColumns; ++i) columns += std::string(i ? ", " : "") + kColumns[i];
  // One transaction for the whole schema spares a commit to disk per table.
  std::string sql = "BEGIN;";
  for (int t = 0; t < tables; ++t)
    sql += "CREATE TABLE " + catalog_file_table(t) + " (" + columns + ");";
  sql += "COMMIT;";
  if (sqlite3_exec(c->handle(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return {};
  // Both names share a directory, so the rename replaces the target in one step, even when another
  // process has just finished the same file.
  std::filesystem::rename(partial, path);
  return path;
}

}  // namespace bench_common
