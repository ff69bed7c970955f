// Hand-built catalogs, results and replies for feeding Session::apply.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "session/session.hpp"

// Readable failure messages.
namespace brem {
inline void PrintTo(const Uuid& id, std::ostream* os) {
  *os << id.to_string();
}
}  // namespace brem

namespace cobble {
inline void PrintTo(const SessionStatus& s, std::ostream* os) {
  static const char* const kKinds[] = {"Ready", "Working", "Info", "Error"};
  *os << kKinds[s.kind] << " \"" << s.text << "\"";
}
}  // namespace cobble

namespace cobble::testing_support {

inline TableInfo relation(std::string name, RelationKind kind = RelationKind::Table,
                          std::optional<int64_t> rows = std::nullopt) {
  TableInfo t;
  t.name = std::move(name);
  t.kind = kind;
  t.row_count = rows;
  return t;
}

inline SchemaInfo schema(std::string name, std::vector<TableInfo> tables) {
  return SchemaInfo{std::move(name), std::move(tables)};
}

// One column "n", one row per value.
inline QueryResult rows_result(std::vector<int64_t> values, double ms = 1.0) {
  QueryResult r;
  r.columns = {"n"};
  for (int64_t v : values) r.rows.push_back({CellValue::integer(v)});
  r.elapsed_ms = ms;
  r.returns_rows = true;
  return r;
}

inline QueryResult affected_result(uint64_t n, double ms = 1.0) {
  QueryResult r;
  r.affected = n;
  r.elapsed_ms = ms;
  return r;
}

inline WorkerResponse finished(const brem::Uuid& conn, uint64_t query_id,
                               brem::Expected<QueryResult, std::string> result,
                               std::optional<Catalog> catalog = std::nullopt) {
  return WorkerResponse::QueryFinished{conn, query_id, std::move(result), std::move(catalog)};
}

inline WorkerResponse page(const brem::Uuid& conn, std::string schema, std::string table,
                           uint64_t offset, brem::Expected<QueryResult, std::string> result) {
  return WorkerResponse::TablePage{conn, std::move(schema), std::move(table), offset,
                                   std::move(result)};
}

// A Session with two unconnected server records, the first active. Nothing has
// been sent to its worker, so only hand-fed replies reach it.
inline Session two_records() {
  Session s = Session::create();
  s.connections.push_back(ConnectionConfig::create("alpha", EngineKind::Postgres));
  s.connections.push_back(ConnectionConfig::create("beta", EngineKind::Mysql));
  s.active = 0;
  return s;
}

}  // namespace cobble::testing_support
