// Reading the catalog of a MySQL connection's current database.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"
#include "engine_mysql/mysql_connection.hpp"
#include "engine_mysql/mysql_statement.hpp"

namespace cobble {

// Exactly one schema, named after the current database ("mysql" when there is
// none), with its tables and views in name order.
brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection);

// The catalog queries. The per-table ones take the table name as their one parameter.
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

// (name, table_type) of every table and view of the current database.
brem::Expected<std::vector<std::pair<std::string, std::string>>, std::string> mysql_query_tables(
    MysqlConnection& connection);
// Each takes its statement prepared from the matching query above.
brem::Expected<std::vector<ColumnInfo>, std::string> mysql_query_columns(MysqlStatement& columns,
                                                                         std::string_view table);
brem::Expected<std::vector<ForeignKeyInfo>, std::string> mysql_query_foreign_keys(
    MysqlStatement& foreign_keys, std::string_view table);
brem::Expected<std::vector<IndexInfo>, std::string> mysql_query_indexes(MysqlStatement& indexes,
                                                                        std::string_view table);
// COUNT(*) of a table; absent when counting failed.
std::optional<int64_t> mysql_count_rows(MysqlConnection& connection, std::string_view table);

// Row readers of the per-table queries. A row whose values do not have the
// expected form (a NULL name, for instance) reads as absent and is skipped.
std::optional<ColumnInfo> mysql_column_from_row(const MysqlTextRow& row);
std::optional<ForeignKeyInfo> mysql_foreign_key_from_row(const MysqlTextRow& row);
// Adds one (index_name, non_unique, column_name) row: its column joins the
// index of that name already listed, or it starts a new index, whose
// uniqueness therefore comes from its first row. Answers false for a skipped row.
bool mysql_add_index_row(std::vector<IndexInfo>& indexes, const MysqlTextRow& row);

}  // namespace cobble
