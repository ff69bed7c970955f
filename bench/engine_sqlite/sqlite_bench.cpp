// A 1000-row, 10-column SELECT of mixed types: through sqlite_run, and through
// a bare sqlite3_step loop reading the same values into plain variables.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string_view>

#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_run.hpp"

namespace {

// Both benchmarks fill their own in-memory table before the timed loop, so only the SELECT is
// measured. Each pass must yield exactly 1000 rows or the process aborts, which keeps a failed
// query from being reported as a fast one.
constexpr const char* kSelect = "SELECT * FROM mixed";

cobble::SqliteConnection make_table() {
  auto c = cobble::open_sqlite_file(":memory:");
  if (!c) std::abort();
  // The recursive c counts i from 1 to 1000, one row each. Row 2 gets qty 14, price 0.5, ratio
  // 0.5, code C-00002, maybe NULL and flag 0; row 3 gets maybe 3 and flag 1, so half of maybe is
  // NULL. The 1.0 keeps the ratio from being an integer division.
  const char* setup =
      "CREATE TABLE mixed (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, ratio REAL, "
      "name TEXT, note TEXT, code TEXT, payload BLOB, maybe INTEGER, flag INTEGER);"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000) "
      "INSERT INTO mixed SELECT i, i * 7, i * 0.25, 1.0 / i, 'item ' || i, "
      "'a longer note about item number ' || i || ' in the list', printf('C-%05d', i), "
      "randomblob(16), CASE WHEN i % 2 THEN i END, i % 2 FROM c;";
  if (sqlite3_exec(c->handle(), setup, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  return std::move(*c);
}

void BM_Select1000x10_Cobble(benchmark::State& state) {
  cobble::SqliteConnection conn = make_table();
  for (auto _ : state) {
    auto r = cobble::sqlite_run(conn, kSelect);
    if (!r || r->rows.size() != 1000) std::abort();
    // The result is destroyed at the end of each pass, so freeing its rows is timed too.
    benchmark::DoNotOptimize(r->rows.data());
  }
}
BENCHMARK(BM_Select1000x10_Cobble);

void BM_Select1000x10_Baseline(benchmark::State& state) {
  cobble::SqliteConnection conn = make_table();
  sqlite3* db = conn.handle();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Preparing inside the loop makes each pass pay for compiling the SQL.
    if (sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr) != SQLITE_OK) std::abort();
    const int ncol = sqlite3_column_count(st);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < ncol; ++i) {
        // The type is asked per value, since maybe alternates between integer and NULL from row to
        // row.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: {
            int64_t v = sqlite3_column_int64(st, i);
            benchmark::DoNotOptimize(v);
            break;
          }
          case SQLITE_FLOAT: {
            double v = sqlite3_column_double(st, i);
            benchmark::DoNotOptimize(v);
            break;
          }
          case SQLITE_TEXT: {
            // The view borrows SQLite's buffer, which the next step may invalidate, so it must not
            // outlive this row.
            std::string_view v(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                               static_cast<size_t>(sqlite3_column_bytes(st, i)));
            benchmark::DoNotOptimize(v);
            break;
          }
          case SQLITE_BLOB: {
            int n = sqlite3_column_bytes(st, i);
            benchmark::DoNotOptimize(n);
            break;
          }
          default:
            break;
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
    // An error also ends the step loop, and the short count reveals it here.
    if (rows != 1000) std::abort();
  }
}
BENCHMARK(BM_Select1000x10_Baseline);

}  // namespace
