#include "engine_pg/pg_catalog.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <vector>

#include "brem/utf8.hpp"
#include "cells/sql_identifier.hpp"
#include "engine_pg/pg_errors.hpp"
#include "engine_pg/pg_pipeline.hpp"

namespace cobble {
namespace {

// All rows of one catalog query, read as text.
class Rows {
 public:
  explicit Rows(PgResultPtr r) : res_(std::move(r)) {}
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
  PgResultPtr res_;
};

// The rows of a query's result; any other outcome is the query's failure.
brem::Expected<Rows, std::string> rows_of(PGconn* conn, PgResultPtr r) {
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    return brem::unexpected(pg_error_text(conn, r.get()));
  }
  return Rows(std::move(r));
}

#define TRY_ASSIGN(var, expr)                                        \
  auto var##_r = (expr);                                             \
  if (!var##_r) return brem::unexpected(std::move(var##_r).error()); \
  auto var = std::move(*var##_r)

struct Relation {
  std::string schema, name;
  RelationKind kind;
  std::string count_sql;  // tables only
};

// Relations whose queries are sent ahead of the one being read. Enough to keep
// the server busy across a long round trip, few enough that a failure leaves
// little to drain.
constexpr size_t kRelationsInFlight = 64;

// Queues the queries of one relation as one group, so that a refused count
// (the last of the group) skips nothing of the next relation.
brem::Expected<void, std::string> send_relation(PgPipeline& pipe, const Relation& r) {
  const std::vector<const char*> ids = {r.schema.c_str(), r.name.c_str()};
  for (const char* sql :
       {kPgPrimaryKeyQuery, kPgColumnsQuery, kPgForeignKeysQuery, kPgIndexesQuery}) {
    if (auto sent = pipe.send(sql, ids); !sent) return sent;
  }
  if (r.kind == RelationKind::Table) {
    if (auto sent = pipe.send(r.count_sql.c_str(), {}); !sent) return sent;
  }
  return pipe.sync();
}

// Reads the results of one relation's group, in the order they were sent.
brem::Expected<TableInfo, std::string> read_relation(PGconn* conn, PgPipeline& pipe, Relation& r) {
  TableInfo t;
  t.name = std::move(r.name);
  t.kind = r.kind;

  TRY_ASSIGN(pk_result, pipe.take_query());
  TRY_ASSIGN(pk_rows, rows_of(conn, std::move(pk_result)));
  std::vector<std::string> pk;
  for (int i = 0; i < pk_rows.count(); ++i) {
    if (auto v = pk_rows.text(i, 0)) pk.push_back(std::move(*v));  // unreadable rows are skipped
  }

  TRY_ASSIGN(col_result, pipe.take_query());
  TRY_ASSIGN(col_rows, rows_of(conn, std::move(col_result)));
  for (int i = 0; i < col_rows.count(); ++i) {
    ColumnInfo col;
    TRY_ASSIGN(cname, col_rows.text(i, 0));
    TRY_ASSIGN(ctype, col_rows.text(i, 1));
    TRY_ASSIGN(nullable, col_rows.text(i, 2));
    col.name = std::move(cname);
    col.data_type = std::move(ctype);
    if (auto d = col_rows.optional_text(i, 3)) col.default_value = std::move(*d);
    col.not_null = brem::utf8::ascii_upper(nullable) == "NO";
    for (const std::string& k : pk) col.primary_key = col.primary_key || k == col.name;
    col.kind = ColumnKind::from_declared_type(col.data_type);
    t.columns.push_back(std::move(col));
  }

  TRY_ASSIGN(fk_result, pipe.take_query());
  TRY_ASSIGN(fk_rows, rows_of(conn, std::move(fk_result)));
  for (int i = 0; i < fk_rows.count(); ++i) {
    TRY_ASSIGN(column, fk_rows.text(i, 0));
    TRY_ASSIGN(ref_table, fk_rows.text(i, 1));
    TRY_ASSIGN(ref_column, fk_rows.text(i, 2));
    t.foreign_keys.push_back({std::move(column), std::move(ref_table), std::move(ref_column)});
  }

  TRY_ASSIGN(ix_result, pipe.take_query());
  TRY_ASSIGN(ix_rows, rows_of(conn, std::move(ix_result)));
  for (int i = 0; i < ix_rows.count(); ++i) {
    TRY_ASSIGN(iname, ix_rows.text(i, 0));
    TRY_ASSIGN(unique, ix_rows.boolean(i, 1));
    TRY_ASSIGN(column, ix_rows.text(i, 2));
    IndexInfo* found = nullptr;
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

  if (r.kind == RelationKind::Table) {
    // The one query whose failure is absorbed: a refused COUNT(*) leaves no count.
    TRY_ASSIGN(count_result, pipe.take_query());
    if (auto rows = rows_of(conn, std::move(count_result)); rows && rows->count() == 1) {
      if (auto n = rows->int64(0, 0)) t.row_count = *n;
    }
  }
  if (auto end = pipe.take_sync(); !end) return brem::unexpected(std::move(end).error());
  return t;
}

}  // namespace

std::string pg_count_query(std::string_view schema, std::string_view table) {
  return "SELECT pg_catalog.count(*) FROM " + quote_identifier(schema, '"') + "." +
         quote_identifier(table, '"');
}

brem::Expected<Catalog, std::string> pg_load_catalog(PgConnection& c) {
  if (!c.is_open() || PQstatus(c.raw()) == CONNECTION_BAD) {
    return brem::unexpected(std::string("connection closed"));
  }
  if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) {
    return brem::unexpected(std::string("catalog not read inside a transaction block"));
  }
  PGconn* conn = c.raw();
  std::vector<Relation> relations;
  {
    TRY_ASSIGN(rows, rows_of(conn, PgResultPtr(PQexecParams(conn, kPgRelationsQuery, 0, nullptr,
                                                            nullptr, nullptr, nullptr, 0))));
    for (int i = 0; i < rows.count(); ++i) {
      TRY_ASSIGN(schema, rows.text(i, 0));
      TRY_ASSIGN(name, rows.text(i, 1));
      TRY_ASSIGN(type, rows.text(i, 2));
      Relation& r = relations.emplace_back();
      r.kind = brem::utf8::ascii_upper(type) == "VIEW" ? RelationKind::View : RelationKind::Table;
      if (r.kind == RelationKind::Table) r.count_sql = pg_count_query(schema, name);
      r.schema = std::move(schema);
      r.name = std::move(name);
    }
  }
  Catalog catalog;
  if (relations.empty()) return catalog;

  // Every relation's queries go out ahead of their answers; the answers are
  // read in the order sent. Leaving early (a failure) drains what is in flight.
  PgPipeline pipe(conn);
  if (!pipe.error().empty()) return brem::unexpected(pipe.error());
  size_t sent = 0;
  for (size_t i = 0; i < relations.size(); ++i) {
    for (; sent < relations.size() && sent < i + kRelationsInFlight; ++sent) {
      if (auto queued = send_relation(pipe, relations[sent]); !queued) {
        return brem::unexpected(std::move(queued).error());
      }
    }
    Relation& r = relations[i];
    TRY_ASSIGN(table, read_relation(conn, pipe, r));
    SchemaInfo* schema = nullptr;
    for (SchemaInfo& s : catalog) {
      if (s.name == r.schema) {
        schema = &s;
        break;
      }
    }
    if (!schema) schema = &catalog.emplace_back(SchemaInfo{r.schema, {}});
    schema->tables.push_back(std::move(table));
  }
  return catalog;
}

}  // namespace cobble
