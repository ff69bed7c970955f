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

// Every row of the current result set as optional texts; the set is freed.
std::vector<MysqlTextRow> take_rows(MYSQL_RES* res) {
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

// The rows of the statement whose result is next on the connection.
brem::Expected<std::vector<MysqlTextRow>, std::string> current_rows(MYSQL* m) {
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) {
    if (mysql_field_count(m) != 0) return brem::unexpected(mysql_error_text(m));
    return std::vector<MysqlTextRow>{};
  }
  return take_rows(res);
}

// Runs a text-protocol query and reads every row as optional texts.
brem::Expected<std::vector<MysqlTextRow>, std::string> text_query(MysqlConnection& connection,
                                                                  std::string_view sql) {
  MYSQL* m = connection.handle();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    return brem::unexpected(mysql_error_text(m));
  return current_rows(m);
}

// Names and types come back from the server as UTF-8; mend the odd bad byte
// rather than lose the row.
std::optional<std::string> text_at(const MysqlTextRow& row, size_t i) {
  // A row that is too short is treated like a NULL value, so the row readers need no size check of
  // their own.
  if (i >= row.size() || !row[i]) return std::nullopt;
  return brem::utf8::sanitize(*row[i]);
}

// `value` as a string literal that the server reads back as these very bytes,
// escaped the way the client knows the connection reads text now.
std::optional<std::string> string_literal(MYSQL* m, std::string_view value) {
  std::string out(value.size() * 2 + 2, '\0');
  out[0] = '\'';
  const unsigned long n = mysql_real_escape_string(m, out.data() + 1, value.data(),
                                                   static_cast<unsigned long>(value.size()));
  if (n == static_cast<unsigned long>(-1)) return std::nullopt;
  out.resize(n + 1);
  out += '\'';
  return out;
}

// Reads and drops whatever results of the last text are still to come.
void drop_remaining_results(MYSQL* m) {
  while (mysql_more_results(m) && mysql_next_result(m) == 0) {
    if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  }
}

}  // namespace

std::optional<ColumnInfo> mysql_column_from_row(const MysqlTextRow& row) {
  auto name = text_at(row, 0), type = text_at(row, 1), nullable = text_at(row, 2),
       key = text_at(row, 3);
  if (!name || !type || !nullable || !key) return std::nullopt;
  ColumnInfo c;
  c.name = std::move(*name);
  // The kind is derived before the type text is moved into data_type on the next step.
  c.kind = ColumnKind::from_declared_type(*type);
  c.data_type = std::move(*type);
  c.not_null = ascii_iequals(*nullable, "NO");
  // PRI is reported for each column of a primary key, composite ones included; UNI, MUL or an
  // empty key leave the flag false.
  c.primary_key = ascii_iequals(*key, "PRI");
  // Unlike the four values above, the default may be NULL without the row being dropped.
  c.default_value = text_at(row, 4);
  return c;
}

// The query gives one row per column, so a foreign key over two columns becomes two ForeignKeyInfo
// entries.
std::optional<ForeignKeyInfo> mysql_foreign_key_from_row(const MysqlTextRow& row) {
  auto column = text_at(row, 0), ref_table = text_at(row, 1), ref_column = text_at(row, 2);
  if (!column || !ref_table || !ref_column) return std::nullopt;
  return ForeignKeyInfo{std::move(*column), std::move(*ref_table), std::move(*ref_column)};
}

// Rows (PRIMARY, 0, a), (PRIMARY, 0, b), (ix, 1, c) give a unique index PRIMARY on a, b and a
// non-unique ix on c. Columns are kept in the order the rows arrive, which the query sorts by
// seq_in_index. All values are checked before the list is touched, so a rejected row changes
// nothing.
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

std::optional<std::vector<std::string>> mysql_table_statements(MysqlConnection& connection,
                                                               std::string_view table,
                                                               bool is_view) {
  auto literal = string_literal(connection.handle(), table);
  if (!literal) return std::nullopt;
  std::vector<std::string> out;
  for (std::string_view query : {kMysqlColumnsQuery, kMysqlForeignKeysQuery, kMysqlIndexesQuery}) {
    const size_t mark = query.find('?');
    std::string sql(query.substr(0, mark));
    sql += *literal;
    sql += query.substr(mark + 1);
    out.push_back(std::move(sql));
  }
  if (!is_view) out.push_back("SELECT COUNT(*) FROM " + quote_identifier(table, '`'));
  return out;
}

std::vector<ColumnInfo> mysql_query_columns(const std::vector<MysqlTextRow>& rows) {
  std::vector<ColumnInfo> out;
  for (const MysqlTextRow& row : rows)
    if (auto c = mysql_column_from_row(row)) out.push_back(std::move(*c));
  return out;
}

std::vector<ForeignKeyInfo> mysql_query_foreign_keys(const std::vector<MysqlTextRow>& rows) {
  std::vector<ForeignKeyInfo> out;
  for (const MysqlTextRow& row : rows)
    if (auto fk = mysql_foreign_key_from_row(row)) out.push_back(std::move(*fk));
  return out;
}

std::vector<IndexInfo> mysql_query_indexes(const std::vector<MysqlTextRow>& rows) {
  std::vector<IndexInfo> out;
  for (const MysqlTextRow& row : rows) mysql_add_index_row(out, row);
  return out;
}

std::optional<int64_t> mysql_query_count(const std::vector<MysqlTextRow>& rows) {
  if (rows.empty()) return 0;
  const MysqlTextRow& row = rows.front();
  if (row.empty() || !row[0]) return std::nullopt;
  return mysql_parse_int(*row[0]);
}

brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection) {
  return mysql_load_catalog(connection, kMysqlStatementsTextBytes);
}

brem::Expected<Catalog, std::string> mysql_load_catalog(MysqlConnection& connection,
                                                        size_t text_bytes) {
  auto current = text_query(connection, "SELECT DATABASE()");
  if (!current) return brem::unexpected(std::move(current).error());
  SchemaInfo schema;
  schema.name = "mysql";
  if (!current->empty())
    if (auto name = text_at(current->front(), 0)) schema.name = std::move(*name);

  auto tables = mysql_query_tables(connection);
  if (!tables) return brem::unexpected(std::move(tables).error());
  for (auto& [name, type] : *tables) {
    TableInfo& t = schema.tables.emplace_back();
    t.name = std::move(name);
    t.kind = ascii_iequals(type, "VIEW") ? RelationKind::View : RelationKind::Table;
  }

  MYSQL* m = connection.handle();
  size_t next = 0;  // the first table whose statements are not sent yet
  while (next < schema.tables.size()) {
    // As many whole tables as fit in one text, at least one.
    std::string text;
    std::vector<size_t> statements;  // per table of this text
    size_t end = next;
    for (; end < schema.tables.size(); ++end) {
      const TableInfo& t = schema.tables[end];
      auto sqls = mysql_table_statements(connection, t.name, t.kind == RelationKind::View);
      if (!sqls) return brem::unexpected(std::string("DriverError { cannot quote a table name }"));
      size_t bytes = 0;
      for (const std::string& sql : *sqls) bytes += sql.size() + 1;
      if (end > next && text.size() + bytes > text_bytes) break;
      for (const std::string& sql : *sqls) {
        if (!text.empty()) text += ';';
        text += sql;
      }
      statements.push_back(sqls->size());
    }

    // The answers, statement by statement. A refused count stops the server
    // at the end of its table's statements: the text is sent again from the
    // next table on. Any other failure fails the catalog.
    bool first = true;
    size_t resume = end;
    for (size_t i = next; i < end && resume == end; ++i) {
      TableInfo& t = schema.tables[i];
      for (size_t k = 0; k < statements[i - next]; ++k) {
        const bool sent_ok =
            first ? mysql_real_query(m, text.data(), text.size()) == 0 : mysql_next_result(m) == 0;
        first = false;
        auto rows = sent_ok ? current_rows(m)
                            : brem::Expected<std::vector<MysqlTextRow>, std::string>(
                                  brem::unexpected(mysql_error_text(m)));
        if (!rows) {
          drop_remaining_results(m);
          if (k < 3) return brem::unexpected(std::move(rows).error());
          resume = i + 1;  // the count, the last of its table: left absent
          break;
        }
        switch (k) {
          case 0:
            t.columns = mysql_query_columns(*rows);
            break;
          case 1:
            t.foreign_keys = mysql_query_foreign_keys(*rows);
            break;
          case 2:
            t.indexes = mysql_query_indexes(*rows);
            break;
          default:
            t.row_count = mysql_query_count(*rows);
            break;
        }
      }
    }
    next = resume;
  }
  // Moved in: a braced list would copy the whole schema.
  Catalog catalog;
  catalog.push_back(std::move(schema));
  return catalog;
}

}  // namespace cobble
