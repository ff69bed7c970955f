#include "engine_mysql/mysql_catalog.hpp"

#include <mysql.h>

#include "brem/utf8.hpp"
#include "cells/sql_identifier.hpp"
#include "engine_mysql/mysql_value.hpp"

namespace cobble {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  return brem::utf8::ascii_upper(a) == brem::utf8::ascii_upper(b);
}

// Runs a text-protocol query and reads every row as optional texts.
brem::Expected<std::vector<MysqlTextRow>, std::string> text_query(MysqlConnection& connection,
                                                                  std::string_view sql) {
  MYSQL* m = connection.handle();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    return brem::unexpected(mysql_error_text(m));
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) {
    if (mysql_field_count(m) != 0) return brem::unexpected(mysql_error_text(m));
    return std::vector<MysqlTextRow>{};
  }
  std::vector<MysqlTextRow> rows;
  unsigned n = mysql_num_fields(res);
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* lengths = mysql_fetch_lengths(res);
    MysqlTextRow r(n);
    for (unsigned i = 0; i < n; ++i)
      if (row[i]) r[i] = std::string(row[i], lengths[i]);
    rows.push_back(std::move(r));
  }
  mysql_free_result(res);
  return rows;
}

// Names and types come back from the server as UTF-8; mend the odd bad byte
// rather than lose the row.
std::optional<std::string> text_at(const MysqlTextRow& row, size_t i) {
  if (i >= row.size() || !row[i]) return std::nullopt;
  return brem::utf8::sanitize(*row[i]);
}

}  // namespace

std::optional<ColumnInfo> mysql_column_from_row(const MysqlTextRow& row) {
  auto name = text_at(row, 0), type = text_at(row, 1), nullable = text_at(row, 2),
       key = text_at(row, 3);
  if (!name || !type || !nullable || !key) return std::nullopt;
  ColumnInfo c;
  c.name = std::move(*name);
  c.kind = ColumnKind::from_declared_type(*type);
  c.data_type = std::move(*type);
  c.not_null = ascii_iequals(*nullable, "NO");
  c.primary_key = ascii_iequals(*key, "PRI");
  c.default_value = text_at(row, 4);
  return c;
}

std::optional<ForeignKeyInfo> mysql_foreign_key_from_row(const MysqlTextRow& row) {
  auto column = text_at(row, 0), ref_table = text_at(row, 1), ref_column = text_at(row, 2);
  if (!column || !ref_table || !ref_column) return std::nullopt;
  return ForeignKeyInfo{std::move(*column), std::move(*ref_table), std::move(*ref_column)};
}

bool mysql_add_index_row(std::vector<IndexInfo>& indexes, const MysqlTextRow& row) {
  auto name = text_at(row, 0), non_unique = text_at(row, 1), column = text_at(row, 2);
  if (!name || !non_unique || !column) return false;
  auto flag = mysql_parse_int(*non_unique);
  if (!flag) return false;
  for (IndexInfo& index : indexes) {
    if (index.name == *name) {
      index.columns.push_back(std::move(*column));
      return true;
    }
  }
  indexes.push_back(IndexInfo{std::move(*name), *flag == 0, {std::move(*column)}});
  return true;
}

brem::Expected<std::vector<std::pair<std::string, std::string>>, std::string> mysql_query_tables(
    MysqlConnection& connection) {
  auto rows = text_query(connection, kMysqlTablesQuery);
  if (!rows) return brem::unexpected(std::move(rows).error());
  std::vector<std::pair<std::string, std::string>> tables;
  for (const MysqlTextRow& row : *rows) {
    auto name = text_at(row, 0), type = text_at(row, 1);
    if (name && type) tables.emplace_back(std::move(*name), std::move(*type));
  }
  return tables;
}

brem::Expected<std::vector<ColumnInfo>, std::string> mysql_query_columns(MysqlStatement& columns,
                                                                         std::string_view table) {
  auto rows = columns.query(table);
  if (!rows) return brem::unexpected(std::move(rows).error());
  std::vector<ColumnInfo> out;
  for (const MysqlTextRow& row : *rows)
    if (auto c = mysql_column_from_row(row)) out.push_back(std::move(*c));
  return out;
}

brem::Expected<std::vector<ForeignKeyInfo>, std::string> mysql_query_foreign_keys(
    MysqlStatement& foreign_keys, std::string_view table) {
  auto rows = foreign_keys.query(table);
  if (!rows) return brem::unexpected(std::move(rows).error());
  std::vector<ForeignKeyInfo> out;
  for (const MysqlTextRow& row : *rows)
    if (auto fk = mysql_foreign_key_from_row(row)) out.push_back(std::move(*fk));
  return out;
}

brem::Expected<std::vector<IndexInfo>, std::string> mysql_query_indexes(MysqlStatement& indexes,
                                                                        std::string_view table) {
  auto rows = indexes.query(table);
  if (!rows) return brem::unexpected(std::move(rows).error());
  std::vector<IndexInfo> out;
  for (const MysqlTextRow& row : *rows) mysql_add_index_row(out, row);
  return out;
}

std::optional<int64_t> mysql_count_rows(MysqlConnection& connection, std::string_view table) {
  auto rows = text_query(connection, "SELECT COUNT(*) FROM " + quote_identifier(table, '`'));
  if (!rows) return std::nullopt;
  if (rows->empty()) return 0;
  const MysqlTextRow& row = rows->front();
  if (row.empty() || !row[0]) return std::nullopt;
  return mysql_parse_int(*row[0]);
}

brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection) {
  auto current = text_query(connection, "SELECT DATABASE()");
  if (!current) return brem::unexpected(std::move(current).error());
  SchemaInfo schema;
  schema.name = "mysql";
  if (!current->empty())
    if (auto name = text_at(current->front(), 0)) schema.name = std::move(*name);

  auto tables = mysql_query_tables(connection);
  if (!tables) return brem::unexpected(std::move(tables).error());

  if (!tables->empty()) {
    // Prepared once and run for every table: one exchange per query and table.
    auto columns = MysqlStatement::prepare(connection, kMysqlColumnsQuery);
    if (!columns) return brem::unexpected(std::move(columns).error());
    auto foreign_keys = MysqlStatement::prepare(connection, kMysqlForeignKeysQuery);
    if (!foreign_keys) return brem::unexpected(std::move(foreign_keys).error());
    auto indexes = MysqlStatement::prepare(connection, kMysqlIndexesQuery);
    if (!indexes) return brem::unexpected(std::move(indexes).error());

    for (auto& [name, type] : *tables) {
      TableInfo t;
      t.kind = ascii_iequals(type, "VIEW") ? RelationKind::View : RelationKind::Table;
      auto cols = mysql_query_columns(*columns, name);
      if (!cols) return brem::unexpected(std::move(cols).error());
      t.columns = std::move(*cols);
      auto fks = mysql_query_foreign_keys(*foreign_keys, name);
      if (!fks) return brem::unexpected(std::move(fks).error());
      t.foreign_keys = std::move(*fks);
      auto idx = mysql_query_indexes(*indexes, name);
      if (!idx) return brem::unexpected(std::move(idx).error());
      t.indexes = std::move(*idx);
      if (t.kind == RelationKind::Table) t.row_count = mysql_count_rows(connection, name);
      t.name = std::move(name);
      schema.tables.push_back(std::move(t));
    }
  }
  // Moved in: a braced list would copy the whole schema.
  Catalog catalog;
  catalog.push_back(std::move(schema));
  return catalog;
}

}  // namespace cobble
