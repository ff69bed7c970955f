// Reading the catalog of a database of many tables: through a relay that adds
// 5 ms each way, beside the same read through the relay without the delay;
// and the plain read beside the same queries sent one at a time by a libpq loop.
// Each size gets a database of its own on the server of scripts/test-servers,
// dropped at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "brem/uuid.hpp"
#include "common/catalog_reads.hpp"
#include "engine_pg/pg_catalog.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"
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
    admin = test_support::server_config(EngineKind::Postgres, "bench");
    if (!admin) {
      error = "COBBLE_TEST_PG_HOST is unset: start scripts/test-servers and source its env";
      return;
    }
    auto a = connect_postgres(*admin);
    if (!a) {
      error = "cannot connect: " + a.error();
      return;
    }
    name = "cobble_bench_catalog_" + std::to_string(tables) + "_" +
           brem::Uuid::new_v4().to_string().substr(0, 8);
    if (auto made = pg_run(*a, "CREATE DATABASE " + name); !made) {
      error = "cannot create the database: " + made.error();
      name.clear();
      return;
    }
    config = *admin;
    config.database = name;
    auto c = connect_postgres(config);
    if (!c) {
      error = "cannot connect to the database: " + c.error();
      return;
    }
    // In slices, each its own transaction, so the locks of one slice stay few.
    constexpr int kSlice = 250;
    for (int from = 0; from < tables; from += kSlice) {
      const int to = std::min(tables, from + kSlice) - 1;
      const std::string script =
          "DO $$ BEGIN FOR t IN " + std::to_string(from) + ".." + std::to_string(to) +
          " LOOP IF t % 10 = 9 THEN "
          "EXECUTE format('CREATE VIEW %I AS SELECT * FROM %I', 'rel_' || t, 'rel_' || (t - 1)); "
          "ELSE EXECUTE format('CREATE TABLE %I (id int PRIMARY KEY, parent int, name text NOT "
          "NULL, label varchar(80), amount numeric(12,2) DEFAULT 0, ratio float8, flag boolean, "
          "created timestamptz DEFAULT now(), day date, payload jsonb, c10 int, c11 bigint, c12 "
          "text, c13 text, c14 int, c15 int, c16 real, c17 smallint, c18 uuid, c19 bytea)', "
          "'rel_' || t); "
          "IF t % 2 = 0 THEN EXECUTE format('CREATE INDEX %I ON %I (name, label)', 'rel_' || t "
          "|| '_name', 'rel_' || t); END IF; "
          "IF t % 4 = 1 THEN EXECUTE format('ALTER TABLE %I ADD FOREIGN KEY (parent) REFERENCES "
          "%I', 'rel_' || t, 'rel_' || (t - 1)); END IF; "
          "END IF; END LOOP; END $$";
      if (auto made = pg_run(*c, script); !made) {
        error = "cannot create the tables: " + made.error();
        return;
      }
    }
  }
  ~CatalogDatabase() {
    if (name.empty()) return;
    if (auto a = connect_postgres(*admin))
      (void)pg_run(*a, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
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
      [](const ConnectionConfig& c) { return connect_postgres(c); },
      [](auto& c) { return pg_load_catalog(c); });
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

// The same queries, each sent once the answer to the one before it is in: what
// a plain libpq program does. Nothing is built from the rows.
void BM_CatalogRead_Baseline(benchmark::State& state) {
  const int tables = int(state.range(0));
  CatalogDatabase& db = database(tables);
  if (!db.error.empty()) return state.SkipWithError(db.error.c_str());
  auto c = connect_postgres(db.config);
  if (!c) return state.SkipWithError(c.error().c_str());
  PGconn* conn = c->raw();
  auto run = [&](const char* sql, int n, const char* const* params) {
    PGresult* r = PQexecParams(conn, sql, n, nullptr, params, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  };
  for (auto _ : state) {
    std::unique_ptr<PGresult, void (*)(PGresult*)> rows(PQexec(conn, kPgRelationsQuery), PQclear);
    PGresult* list = rows.get();
    if (PQresultStatus(list) != PGRES_TUPLES_OK)
      return state.SkipWithError("the relations query failed");
    for (int i = 0; i < PQntuples(list); ++i) {
      const char* ids[2] = {PQgetvalue(list, i, 0), PQgetvalue(list, i, 1)};
      for (const char* sql :
           {kPgPrimaryKeyQuery, kPgColumnsQuery, kPgForeignKeysQuery, kPgIndexesQuery}) {
        if (!run(sql, 2, ids)) return state.SkipWithError("a catalog query failed");
      }
      if (std::string_view(PQgetvalue(list, i, 2)) != "VIEW")
        run(pg_count_query(ids[0], ids[1]).c_str(), 0, nullptr);
    }
  }
  state.counters["tables"] = tables;
}
BENCHMARK(BM_CatalogRead_Baseline)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cobble
