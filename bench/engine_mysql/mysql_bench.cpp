// Fetching 1000 rows of 10 mixed columns through mysql_run, beside a plain
// mysql_use_result loop over the same rows on the same server.
// Reads COBBLE_TEST_MYSQL_* (scripts/test-servers); without them it skips.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine_mysql/mysql_connection.hpp"
#include "engine_mysql/mysql_run.hpp"
#include "support/server_env.hpp"

namespace cobble {
namespace {

// Creates a database of its own, fills a table with 1000 rows, times two ways of reading them back
// and drops the database again. main fixes the order: set_up comes before the benchmarks and fills
// g_config only once the rows are in, and an empty g_config makes both benchmarks skip. tear_down
// runs whenever a server is configured, even after a failed set_up. Each benchmark connects before
// its timed loop, so connecting is not part of the figure.
constexpr const char* kQuery =
    "SELECT id, qty, big, price, ratio, score, name, note, day, at FROM fetch_bench ORDER BY id";

std::optional<ConnectionConfig> g_config;  // the bench database, once created

// The server without a default database: the benchmark makes its own.
std::optional<ConnectionConfig> server_config() {
  auto c = test_support::server_config(EngineKind::Mysql, "bench");
  if (c) c->database.clear();
  return c;
}

// Returns only success or failure, so set_up can chain statements with && and stop at the first
// that fails.
bool run_or_report(MysqlConnection& c, const std::string& sql) {
  auto r = mysql_run(c, sql);
  if (!r) std::fprintf(stderr, "mysql_bench: %s: %s\n", sql.c_str(), r.error().c_str());
  return bool(r);
}

// set_up and tear_down each build the name anew; they agree because the process id stays the same
// throughout the run.
std::string bench_database() {
  return "cobble_bench_" + std::to_string(getpid());
}

// Takes the configuration by value: naming the new database in it leaves main's copy without one,
// and tear_down connects with that copy.
bool set_up(ConnectionConfig server) {
  auto admin = connect_mysql(server);
  if (!admin) {
    std::fprintf(stderr, "mysql_bench: %s\n", admin.error().c_str());
    return false;
  }
  std::string db = bench_database();
  if (!run_or_report(*admin, "CREATE DATABASE " + db)) return false;
  server.database = db;
  auto c = connect_mysql(server);
  if (!c) return false;
  // seq_1_to_1000 is a virtual table of MariaDB's Sequence engine; a server without it fails the
  // INSERT, and set_up then returns false. The values vary in length: for seq 11 the note is 55
  // characters long, for seq 12 it is empty.
  bool ok = run_or_report(*c,
                          "CREATE TABLE fetch_bench (id INT PRIMARY KEY, qty SMALLINT, big BIGINT, "
                          "price DECIMAL(10,2), ratio DOUBLE, score FLOAT, name VARCHAR(40), "
                          "note TEXT, day DATE, at DATETIME)") &&
            run_or_report(*c,
                          "INSERT INTO fetch_bench SELECT seq, seq % 300, seq * 1000003, seq / 7, "
                          "seq / 3, seq / 9, CONCAT('customer ', seq), REPEAT('note ', seq % 12), "
                          "'2024-01-01' + INTERVAL seq DAY, '2024-01-01 08:00:00' + INTERVAL seq "
                          "MINUTE FROM seq_1_to_1000");
  if (ok) g_config = server;
  return ok;
}

void tear_down(ConnectionConfig server) {
  // IF EXISTS covers a set_up that failed before it created the database.
  if (auto admin = connect_mysql(server))
    (void)mysql_run(*admin, "DROP DATABASE IF EXISTS " + bench_database());
}

void BM_Fetch1000x10_Cobble(benchmark::State& state) {
  if (!g_config) return state.SkipWithError("no MySQL server (COBBLE_TEST_MYSQL_HOST)");
  auto c = connect_mysql(*g_config);
  if (!c) return state.SkipWithError(c.error().c_str());
  for (auto _ : state) {
    auto r = mysql_run(*c, kQuery);
    if (!r || r->rows.size() != 1000) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(r->rows.data());
  }
}
BENCHMARK(BM_Fetch1000x10_Cobble)->Unit(benchmark::kMicrosecond);

// What any client does at the least: stream the rows and look at every value.
void BM_Fetch1000x10_Baseline(benchmark::State& state) {
  if (!g_config) return state.SkipWithError("no MySQL server (COBBLE_TEST_MYSQL_HOST)");
  auto c = connect_mysql(*g_config);
  if (!c) return state.SkipWithError(c.error().c_str());
  MYSQL* m = c->handle();
  const std::string sql = kQuery;
  for (auto _ : state) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return state.SkipWithError("query");
    // Rows are streamed from the server, so the loop must fetch up to the null row before the
    // connection can take the next query.
    MYSQL_RES* res = mysql_use_result(m);
    unsigned n = mysql_num_fields(res);
    size_t rows = 0, bytes = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const unsigned long* lengths = mysql_fetch_lengths(res);
      // An SQL NULL comes as a null pointer and adds nothing to the sum.
      for (unsigned i = 0; i < n; ++i) bytes += row[i] ? lengths[i] : 0;
      ++rows;
    }
    mysql_free_result(res);
    if (rows != 1000) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Fetch1000x10_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace cobble

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto server = cobble::server_config();
  bool ready = server && cobble::set_up(*server);
  benchmark::RunSpecifiedBenchmarks();
  if (server) cobble::tear_down(*server);
  benchmark::Shutdown();
  // Without a configured server the run ends with 0, its benchmarks skipped; 1 means that a server
  // was configured but set_up failed.
  return server && !ready ? 1 : 0;
}
