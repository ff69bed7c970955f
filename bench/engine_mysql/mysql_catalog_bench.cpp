// Reading the catalog of a database of many tables: through a relay that adds
// 5 ms each way, beside the same read through the relay without the delay;
// and the plain read beside the same queries sent one at a time by a plain
// client loop. Each size gets a database of its own on the server of
// scripts/test-servers, dropped at exit.
#include <benchmark/benchmark.h>
#include <mysql.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/catalog_reads.hpp"
#include "engine_mysql/mysql_catalog.hpp"
#include "engine_mysql/mysql_connection.hpp"
#include "engine_mysql/mysql_run.hpp"
#include "support/server_env.hpp"

namespace cobble {
namespace {

constexpr auto kDelayEachWay = std::chrono::milliseconds(5);

// `tables` relations of 20 columns: every tenth a view of the table before it,
// every other table with a two-column index, every fourth with a foreign key
// to the table before it.
struct CatalogDatabase {
  std::optional<ConnectionConfig> admin;
  ConnectionConfig config;
  std::string name;
  std::string error;

  explicit CatalogDatabase(int tables) {
    admin = test_support::server_config(EngineKind::Mysql, "bench");
    if (!admin) {
      error = "COBBLE_TEST_MYSQL_HOST is unset: start scripts/test-servers and source its env";
      return;
    }
    admin->database.clear();
    auto a = connect_mysql(*admin);
    if (!a) {
      error = "cannot connect: " + a.error();
      return;
    }
    name = "cobble_bench_catalog_" + std::to_string(tables) + "_" + std::to_string(getpid());
    if (auto made = mysql_run(*a, "CREATE DATABASE " + name); !made) {
      error = "cannot create the database: " + made.error();
      name.clear();
      return;
    }
    config = *admin;
    config.database = name;
    auto c = connect_mysql(config);
    if (!c) {
      error = "cannot connect to the database: " + c.error();
      return;
    }
    std::string script;
    for (int t = 0; t < tables; ++t) {
      const std::string rel = "rel_" + std::to_string(t);
      const std::string before = "rel_" + std::to_string(t - 1);
      if (t % 10 == 9) {
        script += "CREATE VIEW " + rel + " AS SELECT * FROM " + before + ";";
      } else {
        script += "CREATE TABLE " + rel +
                  " (id INT PRIMARY KEY, parent INT, name VARCHAR(60) NOT NULL, label "
                  "VARCHAR(80), amount DECIMAL(12,2) DEFAULT 0, ratio DOUBLE, flag TINYINT(1), "
                  "created DATETIME DEFAULT CURRENT_TIMESTAMP, day DATE, payload TEXT, c10 INT, "
                  "c11 BIGINT, c12 TEXT, c13 TEXT, c14 INT, c15 INT, c16 FLOAT, c17 SMALLINT, "
                  "c18 CHAR(36), c19 BLOB";
        if (t % 2 == 0) script += ", INDEX " + rel + "_name (name, label)";
        if (t % 4 == 1) script += ", FOREIGN KEY (parent) REFERENCES " + before + " (id)";
        script += ");";
      }
      if (t % 200 == 199 || t == tables - 1) {
        if (auto made = mysql_run(*c, script); !made) {
          error = "cannot create the tables: " + made.error();
          return;
        }
        script.clear();
      }
    }
    // The server opens each new table for the first time on the first read,
    // which takes a good part longer: no benchmark should pay for that alone.
    if (auto warm = mysql_load_catalog(*c); !warm)
      error = "cannot read the catalog: " + warm.error();
  }
  ~CatalogDatabase() {
    if (name.empty()) return;
    if (auto a = connect_mysql(*admin)) (void)mysql_run(*a, "DROP DATABASE IF EXISTS " + name);
  }
};

CatalogDatabase& database(int tables) {
  return bench_common::database_of<CatalogDatabase>(tables);
}

// Reads the catalog of a database of `tables` relations each iteration, over a
// connection made directly or through a relay adding `relay_delay` each way.
void read_catalog(benchmark::State& state, int tables,
                  std::optional<std::chrono::microseconds> relay_delay) {
  CatalogDatabase& db = database(tables);
  if (!db.error.empty()) return state.SkipWithError(db.error.c_str());
  bench_common::catalog_reads(
      state, db.config, size_t(tables), relay_delay,
      [](const ConnectionConfig& c) { return connect_mysql(c); },
      [](auto& c) { return mysql_load_catalog(c); });
}

void BM_CatalogDelayed500_Cobble(benchmark::State& state) {
  read_catalog(state, 500, kDelayEachWay);
}
BENCHMARK(BM_CatalogDelayed500_Cobble)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogDelayed500_Baseline(benchmark::State& state) {
  read_catalog(state, 500, std::chrono::microseconds(0));
}
BENCHMARK(BM_CatalogDelayed500_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatalogRead_Cobble(benchmark::State& state) {
  read_catalog(state, int(state.range(0)), std::nullopt);
}
BENCHMARK(BM_CatalogRead_Cobble)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same statements, each sent once the answer to the one before it is in:
// what a plain client program does. Nothing is built from the rows.
void BM_CatalogRead_Baseline(benchmark::State& state) {
  const int tables = int(state.range(0));
  CatalogDatabase& db = database(tables);
  if (!db.error.empty()) return state.SkipWithError(db.error.c_str());
  auto c = connect_mysql(db.config);
  if (!c) return state.SkipWithError(c.error().c_str());
  MYSQL* m = c->handle();
  auto run = [&](const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return false;
    if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
    return true;
  };
  for (auto _ : state) {
    if (!run("SELECT DATABASE()")) return state.SkipWithError("SELECT DATABASE()");
    auto list = mysql_query_tables(*c);
    if (!list) return state.SkipWithError(list.error().c_str());
    for (const auto& [name, type] : *list) {
      auto statements = mysql_table_statements(*c, name, type == "VIEW");
      if (!statements) return state.SkipWithError("cannot quote a name");
      for (const std::string& sql : *statements)
        if (!run(sql)) return state.SkipWithError("a catalog statement failed");
    }
  }
  state.counters["tables"] = tables;
}
BENCHMARK(BM_CatalogRead_Baseline)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cobble
