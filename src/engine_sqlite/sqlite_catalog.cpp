#include "engine_sqlite/sqlite_catalog.hpp"

#include <sqlite3.h>

#include <optional>

#include "brem/utf8.hpp"
#include "cells/sql_identifier.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_error.hpp"

namespace cobble {
namespace {

using brem::unexpected;

// A column read as text: only a TEXT value that is valid UTF-8 qualifies.
std::optional<std::string> text_at(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) != SQLITE_TEXT) return std::nullopt;
  // Fetched before the byte count, so that the count below is that of the UTF-8 form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  if (text == nullptr) return std::nullopt;
  std::string_view s(text, static_cast<size_t>(sqlite3_column_bytes(st, col)));
  if (!brem::utf8::valid(s)) return std::nullopt;
  // Copied because SQLite's buffer lasts only until the statement is stepped again or finalized.
  return std::string(s);
}

// Checks the storage type first, since SQLite would otherwise read NULL as 0.
std::optional<int64_t> int_at(sqlite3_stmt* st, int col) {
  if (sqlite3_column_type(st, col) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(st, col);
}

// Runs `sql`, calling `row` for every result row. Any failure to prepare or step
// is the query's failure.
template <class RowFn>
brem::Expected<void, std::string> each_row(sqlite3* db, const std::string& sql, RowFn row) {
  auto st = sqlite_prepare(db, sql, nullptr);
  if (!st) return unexpected(std::move(st).error());
  for (;;) {
    int rc = sqlite3_step(st->get());
    if (rc == SQLITE_DONE) return {};
    // Rows already handed to the callback stay where it put them, so callers drop their partial
    // result.
    if (rc != SQLITE_ROW) return unexpected(sqlite_error_text(db, rc));
    row(st->get());
  }
}

std::string pragma(std::string_view name, std::string_view quoted) {
  std::string sql = "PRAGMA ";
  sql.append(name).append("(").append(quoted).append(")");
  return sql;
}

std::optional<int64_t> count_rows(sqlite3* db, const std::string& quoted) {
  auto st = sqlite_prepare(db, "SELECT COUNT(*) FROM " + quoted, nullptr);
  if (!st || !*st) return std::nullopt;
  if (sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  return int_at(st->get(), 0);
}

// Needs the name and kind set and the lists empty, because columns and foreign keys are appended.
brem::Expected<void, std::string> describe(sqlite3* db, TableInfo& t) {
  const std::string quoted = quote_identifier(t.name, '"');

  auto columns = each_row(db, pragma("table_info", quoted), [&](sqlite3_stmt* st) {
    auto name = text_at(st, 1);
    auto type = text_at(st, 2);
    auto not_null = int_at(st, 3);
    auto pk = int_at(st, 5);
    std::optional<std::string> dflt;
    // NULL means no default was declared; a default that cannot be read drops the column instead
    // of posing as none.
    if (sqlite3_column_type(st, 4) != SQLITE_NULL) {
      dflt = text_at(st, 4);
      if (!dflt) return;
    }
    if (!name || !type || !not_null || !pk) return;
    ColumnInfo c;
    c.name = std::move(*name);
    // Must precede the move of the type on the next line.
    c.kind = ColumnKind::from_declared_type(*type);
    c.data_type = std::move(*type);
    c.not_null = *not_null != 0;
    c.default_value = std::move(dflt);
    // SQLite gives the 1-based position within the key, so PRIMARY KEY (a, b) yields 1 and 2, and
    // both columns are marked.
    c.primary_key = *pk != 0;
    t.columns.push_back(std::move(c));
  });
  if (!columns) return columns;

  // A foreign key naming no parent column has a NULL "to" and is left out.
  auto fks = each_row(db, pragma("foreign_key_list", quoted), [&](sqlite3_stmt* st) {
    auto ref_table = text_at(st, 2);
    auto from = text_at(st, 3);
    auto to = text_at(st, 4);
    if (!ref_table || !from || !to) return;
    // A composite key yields one row per column pair, hence one entry per pair.
    t.foreign_keys.push_back({std::move(*from), std::move(*ref_table), std::move(*to)});
  });
  if (!fks) return fks;

  std::vector<IndexInfo> indexes;
  auto list = each_row(db, pragma("index_list", quoted), [&](sqlite3_stmt* st) {
    auto name = text_at(st, 1);
    auto unique = int_at(st, 2);
    if (!name || !unique) return;
    // Indexes SQLite made for UNIQUE and PRIMARY KEY constraints are not the user's.
    if (name->starts_with("sqlite_autoindex")) return;
    indexes.push_back({std::move(*name), *unique != 0, {}});
  });
  if (!list) return list;
  for (IndexInfo& ix : indexes) {
    // Expression columns have no name and are left out.
    auto info =
        each_row(db, pragma("index_info", quote_identifier(ix.name, '"')), [&](sqlite3_stmt* st) {
          // An index made only of expressions stays listed, with an empty column list.
          if (auto col = text_at(st, 2)) ix.columns.push_back(std::move(*col));
        });
    if (!info) return info;
  }
  t.indexes = std::move(indexes);

  // A table that cannot be counted is still listed, without a count.
  if (t.kind == RelationKind::Table) t.row_count = count_rows(db, quoted);
  return {};
}

}  // namespace

brem::Expected<Catalog, std::string> sqlite_load_catalog(SqliteConnection& conn) {
  sqlite3* db = conn.handle();
  SchemaInfo main{"main", {}};
  // Descending type order puts "view" ahead of "table".
  auto listed = each_row(db,
                         "SELECT name, type FROM sqlite_master WHERE type IN ('table','view') "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY type DESC, name",
                         [&](sqlite3_stmt* st) {
                           auto name = text_at(st, 0);
                           auto type = text_at(st, 1);
                           if (!name || !type) return;
                           TableInfo t;
                           t.name = std::move(*name);
                           t.kind = *type == "view" ? RelationKind::View : RelationKind::Table;
                           main.tables.push_back(std::move(t));
                         });
  if (!listed) return unexpected(std::move(listed).error());
  for (TableInfo& t : main.tables) {
    if (auto described = describe(db, t); !described) {
      return unexpected(std::move(described).error());
    }
  }
  // Moved in: a braced list would copy the whole schema.
  Catalog catalog;
  catalog.push_back(std::move(main));
  return catalog;
}

}  // namespace cobble
