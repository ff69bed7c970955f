// Reading the catalog of a MySQL connection's current database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"
#include "engine_mysql/mysql_connection.hpp"

namespace cobble {

// Exactly one schema, named after the current database ("mysql" when there is
// none), with its tables and views in name order. The per-table statements go
// to the server many to a text, so that the waiting for answers does not grow
// with the tables; they and their answers keep the order of one table after
// another.
brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection);

// A text of statements stays within a quarter of 1 MB, the smallest packet
// limit servers have shipped with (a longer one closes the connection): one
// round trip per four hundred tables or so.
inline constexpr size_t kMysqlStatementsTextBytes = 256 * 1024;
// The same read, with texts of at most `text_bytes` (but at least one table's
// statements each).
brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection,
                                                        size_t text_bytes);

// The catalog queries. The per-table ones take the table name for their one `?`.
inline constexpr std::string_view kMysqlTablesQuery =
    "SELECT table_name, table_type FROM information_schema.tables WHERE table_schema = DATABASE() "
    "ORDER BY table_name";
inline constexpr std::string_view kMysqlColumnsQuery =
    "SELECT column_name, column_type, is_nullable, column_key, column_default FROM "
    "information_schema.columns WHERE table_schema = DATABASE() AND table_name = ? ORDER BY "
    "ordinal_position";
inline constexpr std::string_view kMysqlForeignKeysQuery =
    "SELECT column_name, referenced_table_name, referenced_column_name FROM "
    "information_schema.key_column_usage WHERE table_schema = DATABASE() AND table_name = ? AND "
    "referenced_table_name IS NOT NULL";
inline constexpr std::string_view kMysqlIndexesQuery =
    "SELECT index_name, non_unique, column_name FROM information_schema.statistics WHERE "
    "table_schema = DATABASE() AND table_name = ? ORDER BY index_name, seq_in_index";

// One row, every value as text; absent for NULL.
using MysqlTextRow = std::vector<std::optional<std::string>>;

// (name, table_type) of every table and view of the current database.
brem::Expected<std::vector<std::pair<std::string, std::string>>, std::string> mysql_query_tables(
    MysqlConnection& connection);

// The statements of one table, in the order they are run: columns, foreign
// keys, indexes, and for a table (not a view) its COUNT(*). The name goes into
// each text as a string literal escaped by the client for the connection's
// character set and SQL mode (into the count as a quoted identifier); nothing
// when the client cannot escape it.
std::optional<std::vector<std::string>> mysql_table_statements(MysqlConnection& connection,
                                                               std::string_view table,
                                                               bool is_view);

// Readers of the rows of the per-table statements, in statement order.
std::vector<ColumnInfo> mysql_query_columns(const std::vector<MysqlTextRow>& rows);
std::vector<ForeignKeyInfo> mysql_query_foreign_keys(const std::vector<MysqlTextRow>& rows);
std::vector<IndexInfo> mysql_query_indexes(const std::vector<MysqlTextRow>& rows);
// No row counts 0; a value that is not an integer gives nothing.
std::optional<int64_t> mysql_query_count(const std::vector<MysqlTextRow>& rows);

// Row readers of the per-table queries. A row whose values do not have the
// expected form (a NULL name, for instance) reads as absent and is skipped.
std::optional<ColumnInfo> mysql_column_from_row(const MysqlTextRow& row);
std::optional<ForeignKeyInfo> mysql_foreign_key_from_row(const MysqlTextRow& row);
// Adds one (index_name, non_unique, column_name) row: its column joins the
// index of that name already listed, or it starts a new index, whose
// uniqueness therefore comes from its first row. Answers false for a skipped row.
bool mysql_add_index_row(std::vector<IndexInfo>& indexes, const MysqlTextRow& row);

}  // namespace cobble
