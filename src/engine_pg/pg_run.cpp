#include "engine_pg/pg_run.hpp"

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "brem/utf8.hpp"
#include "engine_pg/pg_errors.hpp"
#include "engine_pg/pg_values.hpp"

namespace cobble {
namespace {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

constexpr std::string_view kCopyUnsupported = "COPY statements are not supported";

struct Prepared {
  int params = 0;
  std::vector<PgColumn> columns;
};

// Parse and Describe of the unnamed statement, sent together so that they
// cost one round trip to the server instead of two (a short statement's
// whole run is mostly round trips). Answers the Describe's result.
brem::Expected<ResultPtr, std::string> parse_and_describe(PGconn* conn, const std::string& sql) {
  if (!PQenterPipelineMode(conn)) return brem::unexpected(pg_error_text(conn, nullptr));
  std::optional<std::string> error;
  ResultPtr desc;
  if (!PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) || !PQsendDescribePrepared(conn, "") ||
      !PQpipelineSync(conn)) {
    error = pg_error_text(conn, nullptr);
  } else {
    // Parse's result, Describe's, each followed by a null, then the sync. A
    // failed Parse makes Describe's "aborted". Two nulls in a row: nothing is left.
    int step = 0;
    bool after_null = false;
    for (;;) {
      ResultPtr r(PQgetResult(conn));
      if (!r) {
        if (after_null) break;
        after_null = true;
        continue;
      }
      after_null = false;
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_PIPELINE_SYNC) break;
      if (status == PGRES_PIPELINE_ABORTED) continue;
      if (status != PGRES_COMMAND_OK) {
        if (!error) error = pg_error_text(conn, r.get());
      } else if (++step == 2) {
        desc = std::move(r);
      }
    }
  }
  if (!PQexitPipelineMode(conn) && !error) error = pg_error_text(conn, nullptr);
  if (error) return brem::unexpected(std::move(*error));
  if (!desc) return brem::unexpected(pg_error_text(conn, nullptr));
  return desc;
}

// Parse and Describe of the unnamed statement, with the result columns' types
// resolved. Types unknown so far are looked up first, which replaces the
// unnamed statement, so it is prepared once more afterwards.
brem::Expected<Prepared, std::string> prepare(PgConnection& c, const std::string& sql) {
  PGconn* conn = c.raw();
  for (;;) {
    auto described = parse_and_describe(conn, sql);
    if (!described) return brem::unexpected(std::move(described).error());
    ResultPtr desc = std::move(*described);
    Prepared p;
    p.params = PQnparams(desc.get());
    if (p.params > 0) return p;  // refused before anything is looked up or run
    const int n = PQnfields(desc.get());
    std::vector<uint32_t> unknown;
    for (int i = 0; i < n; ++i) {
      const uint32_t oid = PQftype(desc.get(), i);
      const PgType* t = c.known_type(oid);
      if (!t) {
        unknown.push_back(oid);
        continue;
      }
      std::string name = PQfname(desc.get(), i);
      if (!brem::utf8::valid(name)) name = brem::utf8::sanitize(name);
      p.columns.push_back(PgColumn::create(std::move(name), *t));
    }
    if (unknown.empty()) return p;
    for (uint32_t oid : unknown) {
      if (auto t = c.look_up_type(oid); !t) return brem::unexpected(std::move(t).error());
    }
    // Every type is cached now: the next round resolves them all.
  }
}

uint64_t parse_affected(const char* text) {
  uint64_t n = 0;
  std::string_view s(text ? text : "");
  std::from_chars(s.data(), s.data() + s.size(), n);  // no count (CREATE TABLE …) reads 0
  return n;
}

// Ends a COPY the server has started: COPY FROM STDIN is refused at once; the
// rows of COPY TO STDOUT are read and dropped, which keeps the user's open
// transaction intact (a cancel would abort it).
void end_copy(PGconn* conn, ExecStatusType status) {
  if (status == PGRES_COPY_OUT) {
    char* buf = nullptr;
    while (PQgetCopyData(conn, &buf, 0) > 0) {
      PQfreemem(buf);
      buf = nullptr;
    }
    return;
  }
  PQputCopyEnd(conn, "COPY is not supported by this client");
}

// Sends the prepared statement with binary results in single-row mode.
brem::Expected<void, std::string> send_prepared(PGconn* conn) {
  if (!PQsendQueryPrepared(conn, "", 0, nullptr, nullptr, nullptr, 1)) {
    return brem::unexpected(pg_error_text(conn, nullptr));
  }
  // Single-row mode also for statements without columns: a SELECT without a
  // column list can still yield millions of (empty) rows.
  PQsetSingleRowMode(conn);
  return {};
}

brem::Expected<QueryResult, std::string> execute(PgConnection& c,
                                                 std::chrono::steady_clock::time_point start) {
  PGconn* conn = c.raw();
  if (auto sent = send_prepared(conn); !sent) return brem::unexpected(std::move(sent).error());
  std::optional<std::string> error;
  bool copy = false;
  uint64_t affected = 0;
  while (PGresult* raw = PQgetResult(conn)) {
    ResultPtr r(raw);
    const ExecStatusType status = PQresultStatus(raw);
    switch (status) {
      case PGRES_COMMAND_OK:
      case PGRES_TUPLES_OK:
        affected = parse_affected(PQcmdTuples(raw));
        break;
      case PGRES_SINGLE_TUPLE:
        break;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
      case PGRES_COPY_BOTH:
        copy = true;
        end_copy(conn, status);
        break;
      default:
        if (!error) error = pg_error_text(conn, raw);
        break;
    }
  }
  if (copy) return brem::unexpected(std::string(kCopyUnsupported));
  if (error) return brem::unexpected(std::move(*error));
  QueryResult result;
  result.affected = affected;
  result.elapsed_ms = elapsed_ms(start);
  return result;
}

brem::Expected<QueryResult, std::string> stream_rows(PgConnection& c, std::vector<PgColumn> columns,
                                                     std::chrono::steady_clock::time_point start) {
  PGconn* conn = c.raw();
  if (auto sent = send_prepared(conn); !sent) return brem::unexpected(std::move(sent).error());
  RowCollector rows;
  bool stopped = false;
  bool copy = false;
  std::optional<std::string> error;
  // Every result is read to the end, so the connection is ready for the next
  // statement; rows past the limits are dropped without being converted.
  while (PGresult* raw = PQgetResult(conn)) {
    ResultPtr r(raw);
    const ExecStatusType status = PQresultStatus(raw);
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
      for (int i = 0, n = PQntuples(raw); i < n && !stopped && !error; ++i) {
        if (rows.full()) {
          rows.mark_more_rows();
          stopped = true;
          break;
        }
        uint64_t size = 0;
        auto cells = pg_row_to_cells(raw, i, columns, &size);
        if (!cells) {
          error = std::move(cells).error();
          break;
        }
        if (!rows.offer(std::move(*cells), size)) stopped = true;
      }
    } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      copy = true;
      end_copy(conn, status);
    } else if (!error) {
      // Also after the limit: a statement the server failed must not read as
      // a success (an INSERT … RETURNING rolled back by its 1500th row).
      error = pg_error_text(conn, raw);
    }
  }
  if (copy) return brem::unexpected(std::string(kCopyUnsupported));
  if (error) return brem::unexpected(std::move(*error));
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (PgColumn& col : columns) names.push_back(std::move(col.name));
  return rows.finish(std::move(names), start);
}

}  // namespace

brem::Expected<QueryResult, std::string> pg_run(PgConnection& c, std::string_view sql) {
  const std::string_view trimmed = brem::utf8::trim(sql);
  if (trimmed.empty()) return QueryResult::empty();
  const auto start = std::chrono::steady_clock::now();
  if (!c.is_open()) return brem::unexpected(std::string(kPgOneStatement) + "connection closed");
  const std::string text(trimmed);
  // libpq sends the text up to its first NUL: refuse rather than run a part of it.
  if (text.find('\0') != std::string::npos) {
    return brem::unexpected(std::string(kPgOneStatement) + "SQL text contains a NUL character");
  }
  auto prepared = prepare(c, text);
  if (!prepared) return brem::unexpected(std::string(kPgOneStatement) + prepared.error());
  if (prepared->params > 0) {
    return brem::unexpected("expected " + std::to_string(prepared->params) +
                            " parameters but got 0");
  }
  if (prepared->columns.empty()) return execute(c, start);
  return stream_rows(c, std::move(prepared->columns), start);
}

}  // namespace cobble
