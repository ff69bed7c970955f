/*
 * Builds a catalog of the user schemas: their tables and views with columns, keys, indexes and row
 * counts. pg_load_catalog lists the relations first, then load_relation queries the details of one
 * relation after another on the same connection. query runs each statement and Rows checks and
 * converts its cells. The first error ends the whole load, except for unreadable primary key
 * cells, column defaults and row counts, which are left out.
 */
#include "engine_pg/pg_catalog.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "brem/utf8.hpp"
#include "cells/sql_identifier.hpp"
#include "engine_pg/pg_errors.hpp"

namespace cobble {
namespace {

// This order becomes the catalog's order, for schemas and for the relations within them.
constexpr const char* kRelations =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
    "table_schema NOT IN ('pg_catalog', 'information_schema') ORDER BY table_schema, table_name";
// Needs no ORDER BY, since load_relation only tests whether a column is among these names. As in
// the next three queries, $1 is the schema and $2 the relation.
constexpr const char* kPrimaryKey =
    "SELECT kcu.column_name FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage kcu ON tc.constraint_name = kcu.constraint_name AND "
    "tc.constraint_schema = kcu.constraint_schema WHERE tc.constraint_type = 'PRIMARY KEY' AND "
    "tc.table_schema = $1 AND tc.table_name = $2";
constexpr const char* kColumns =
    "SELECT column_name, data_type, is_nullable, column_default FROM information_schema.columns "
    "WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position";
constexpr const char* kForeignKeys =
    "SELECT kcu.column_name, ccu.table_name, ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage kcu ON "
    "tc.constraint_name = kcu.constraint_name AND tc.constraint_schema = kcu.constraint_schema "
    "JOIN information_schema.constraint_column_usage ccu ON ccu.constraint_name = "
    "tc.constraint_name AND ccu.constraint_schema = tc.constraint_schema WHERE "
    "tc.constraint_type = 'FOREIGN KEY' AND tc.table_schema = $1 AND tc.table_name = $2";
// Gives one row per indexed column, in index order. An expression has attribute number 0 in indkey
// and matches no pg_attribute row, so an index made only of expressions does not appear.
constexpr const char* kIndexes =
    "SELECT i.relname, ix.indisunique, a.attname FROM pg_class t JOIN pg_namespace n ON n.oid = "
    "t.relnamespace JOIN pg_index ix ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = "
    "ix.indexrelid JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) WHERE "
    "n.nspname = $1 AND t.relname = $2 ORDER BY i.relname, array_position(ix.indkey, a.attnum)";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};

// All rows of one catalog query, read as text.
class Rows {
 public:
  explicit Rows(PGresult* r) : res_(r) {}
  int count() const { return PQntuples(res_.get()); }

  // NULL gives nullopt; a value that is not UTF-8 text cannot be read.
  brem::Expected<std::optional<std::string>, std::string> optional_text(int row, int col) const {
    // Tested before the null check, because libpq reports a column out of range as null and it
    // would pass for an absent value.
    if (col >= PQnfields(res_.get())) return unreadable(col);
    if (PQgetisnull(res_.get(), row, col)) return std::optional<std::string>();
    std::string_view v(PQgetvalue(res_.get(), row, col),
                       static_cast<size_t>(PQgetlength(res_.get(), row, col)));
    if (!brem::utf8::valid(v)) return unreadable(col);
    return std::optional<std::string>(std::string(v));
  }
  brem::Expected<std::string, std::string> text(int row, int col) const {
    auto v = optional_text(row, col);
    if (!v) return brem::unexpected(std::move(v).error());
    // A NULL where a value is required gives the same error as an unreadable one.
    if (!*v) return unreadable(col);
    return std::move(**v);
  }
  brem::Expected<bool, std::string> boolean(int row, int col) const {
    auto v = text(row, col);
    if (!v) return brem::unexpected(std::move(v).error());
    // PostgreSQL's text format writes booleans as "t" and "f".
    if (*v == "t") return true;
    if (*v == "f") return false;
    return unreadable(col);
  }
  brem::Expected<int64_t, std::string> int64(int row, int col) const {
    auto v = text(row, col);
    if (!v) return brem::unexpected(std::move(v).error());
    int64_t n = 0;
    auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    // The whole text must be consumed: "12x" stops at the x and is refused, as is a number beyond
    // int64_t.
    if (r.ec != std::errc() || r.ptr != v->data() + v->size()) return unreadable(col);
    return n;
  }

 private:
  static brem::Unexpected<std::string> unreadable(int col) {
    return brem::unexpected("error deserializing column " + std::to_string(col));
  }
  std::unique_ptr<PGresult, ResultDeleter> res_;
};

// Runs one catalog query with text parameters and text results.
brem::Expected<Rows, std::string> query(PgConnection& c, const char* sql,
                                        std::vector<const char*> params) {
  // The null arrays let the server infer the parameter types and mark the values as
  // zero-terminated text; the final 0 asks for text results.
  PGresult* r = PQexecParams(c.raw(), sql, static_cast<int>(params.size()), nullptr, params.data(),
                             nullptr, nullptr, 0);
  if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) {
    // Built before the result is cleared, as the message may live in it. r can be null here, which
    // PQclear accepts.
    std::string e = pg_error_text(c.raw(), r);
    PQclear(r);
    return brem::unexpected(std::move(e));
  }
  return Rows(r);
}

// Returns the error from the enclosing function or declares var with the value. It expands to
// several statements, so it cannot be the body of an unbraced if or for, and it also declares
// var_r, so a name can be used once per scope.
#define TRY_ASSIGN(var, expr)                                        \
  auto var##_r = (expr);                                             \
  if (!var##_r) return brem::unexpected(std::move(var##_r).error()); \
  auto var = std::move(*var##_r)

brem::Expected<TableInfo, std::string> load_relation(PgConnection& c, const std::string& schema,
                                                     std::string name, RelationKind kind) {
  TableInfo t;
  t.name = std::move(name);
  t.kind = kind;
  // Points into schema and t.name, so it is made after the name has been moved in, and t.name must
  // stay unchanged while the queries use it.
  const std::vector<const char*> ids = {schema.c_str(), t.name.c_str()};

  TRY_ASSIGN(pk_rows, query(c, kPrimaryKey, ids));
  // Collected before the columns, which look themselves up in it.
  std::vector<std::string> pk;
  for (int i = 0; i < pk_rows.count(); ++i) {
    if (auto v = pk_rows.text(i, 0)) pk.push_back(std::move(*v));  // unreadable rows are skipped
  }

  TRY_ASSIGN(col_rows, query(c, kColumns, ids));
  for (int i = 0; i < col_rows.count(); ++i) {
    ColumnInfo col;
    TRY_ASSIGN(cname, col_rows.text(i, 0));
    TRY_ASSIGN(ctype, col_rows.text(i, 1));
    TRY_ASSIGN(nullable, col_rows.text(i, 2));
    col.name = std::move(cname);
    col.data_type = std::move(ctype);
    // NULL means no default. An unreadable default is also left absent instead of failing the
    // load.
    if (auto d = col_rows.optional_text(i, 3)) col.default_value = std::move(*d);
    col.not_null = brem::utf8::ascii_upper(nullable) == "NO";
    // With a composite key on a and b, both columns are marked.
    for (const std::string& k : pk) col.primary_key = col.primary_key || k == col.name;
    col.kind = ColumnKind::from_declared_type(col.data_type);
    t.columns.push_back(std::move(col));
  }

  TRY_ASSIGN(fk_rows, query(c, kForeignKeys, ids));
  for (int i = 0; i < fk_rows.count(); ++i) {
    TRY_ASSIGN(column, fk_rows.text(i, 0));
    TRY_ASSIGN(ref_table, fk_rows.text(i, 1));
    TRY_ASSIGN(ref_column, fk_rows.text(i, 2));
    t.foreign_keys.push_back({std::move(column), std::move(ref_table), std::move(ref_column)});
  }

  TRY_ASSIGN(ix_rows, query(c, kIndexes, ids));
  for (int i = 0; i < ix_rows.count(); ++i) {
    TRY_ASSIGN(iname, ix_rows.text(i, 0));
    TRY_ASSIGN(unique, ix_rows.boolean(i, 1));
    TRY_ASSIGN(column, ix_rows.text(i, 2));
    IndexInfo* found = nullptr;
    // Rows of one index are merged by name: (ix, a) and (ix, b) become one index with columns a,
    // b, in the order the query returned them.
    for (IndexInfo& ix : t.indexes) {
      if (ix.name == iname) {
        found = &ix;
        break;
      }
    }
    if (found) {
      found->columns.push_back(std::move(column));
    } else {
      t.indexes.push_back({std::move(iname), unique, {std::move(column)}});
    }
  }

  // Views are not counted and keep the initial row_count. Names cannot be sent as query
  // parameters, so they are quoted into the text.
  if (kind == RelationKind::Table) {
    // The one query whose failure is absorbed: a refused COUNT(*) leaves no count.
    const std::string count_sql = "SELECT COUNT(*) FROM " + quote_identifier(schema, '"') + "." +
                                  quote_identifier(t.name, '"');
    if (auto rows = query(c, count_sql.c_str(), {}); rows && rows->count() == 1) {
      if (auto n = rows->int64(0, 0)) t.row_count = *n;
    }
  }
  return t;
}

}  // namespace

brem::Expected<Catalog, std::string> pg_load_catalog(PgConnection& c) {
  if (!c.is_open() || PQstatus(c.raw()) == CONNECTION_BAD) {
    return brem::unexpected(std::string("connection closed"));
  }
  // Outside a transaction block a refused COUNT(*) harms nothing else. Inside one it would abort
  // the transaction, and the server would reject the queries that follow.
  if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) {
    return brem::unexpected(std::string("catalog not read inside a transaction block"));
  }
  struct Relation {
    std::string schema, name, type;
  };
  std::vector<Relation> relations;
  {
    // The enclosing braces release this result before the queries for each relation begin.
    TRY_ASSIGN(rows, query(c, kRelations, {}));
    for (int i = 0; i < rows.count(); ++i) {
      TRY_ASSIGN(schema, rows.text(i, 0));
      TRY_ASSIGN(name, rows.text(i, 1));
      TRY_ASSIGN(type, rows.text(i, 2));
      relations.push_back({std::move(schema), std::move(name), std::move(type)});
    }
  }
  Catalog catalog;
  for (Relation& r : relations) {
    // Every type other than VIEW, foreign tables included, is treated as a table and so gets
    // counted.
    const RelationKind kind =
        brem::utf8::ascii_upper(r.type) == "VIEW" ? RelationKind::View : RelationKind::Table;
    // Only the name is moved out; r.schema is still needed for the lookup below.
    TRY_ASSIGN(table, load_relation(c, r.schema, std::move(r.name), kind));
    SchemaInfo* schema = nullptr;
    // Searched again for each relation, so no pointer is kept across an emplace_back that could
    // move the schemas.
    for (SchemaInfo& s : catalog) {
      if (s.name == r.schema) {
        schema = &s;
        break;
      }
    }
    // A schema is added with its first relation, so one without relations does not appear.
    if (!schema) schema = &catalog.emplace_back(SchemaInfo{r.schema, {}});
    schema->tables.push_back(std::move(table));
  }
  return catalog;
}

}  // namespace cobble
