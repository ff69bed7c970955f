// What a user waits for and what a big result costs, through the Session as
// the window drives it, per engine (the sample SQLite database, and the
// servers of scripts/test-servers named by COBBLE_TEST_PG_* and
// COBBLE_TEST_MYSQL_*; a server benchmark skips when its variables are unset):
//
//  - CancelToStatus_Cobble/<engine>: from Session::cancel_query on a running
//    statement (SQLite's long recursive count, PostgreSQL's pg_sleep(30),
//    MariaDB's SLEEP(30)) to the Session's status leaving Working. The
//    statement is first seen running on the server. Baseline: the same
//    statement cancelled straight on an engine connection, no worker and no
//    Session, until its call returns.
//  - PeakMemory1M_Cobble/<engine>: growth of the peak resident memory (counter
//    growth_MB) while the Session runs a 1,000,000-row SELECT of three
//    columns, in a fresh process; the baseline is the same process running
//    SELECT 1 instead.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "session/session.hpp"
#include "support/server_env.hpp"
#include "worker/live_connection.hpp"

extern char** environ;

namespace cobble {
namespace {

using Clock = std::chrono::steady_clock;

enum Engine { kSqlite = 0, kPostgres = 1, kMariadb = 2 };

const char* engine_name(int e) {
  return e == kSqlite ? "sqlite" : e == kPostgres ? "postgres" : "mariadb";
}

// The connection for `e`; nothing when its server is not configured.
std::optional<ConnectionConfig> config_for(int e) {
  if (e == kSqlite) return ConnectionConfig::sample();
  auto c = test_support::server_config(e == kPostgres ? EngineKind::Postgres : EngineKind::Mysql,
                                       "bench");
  if (c && e == kMariadb && c->database.empty()) c->database = "mysql";
  return c;
}

std::string missing_server(int e) {
  return std::string("no ") + (e == kPostgres ? "PostgreSQL server (COBBLE_TEST_PG_HOST)"
                                              : "MariaDB server (COBBLE_TEST_MYSQL_HOST)");
}

// ---- Cancel ----

constexpr const char* kSqliteLong =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
    "SELECT count(*) FROM c";

// The long statement of round `n`, named so the server's list of running
// statements tells it apart.
std::string long_statement(int e, uint64_t n) {
  const std::string tag =
      "cobble_bench_cancel_" + std::to_string(getpid()) + "_" + std::to_string(n);
  if (e == kSqlite) return kSqliteLong;
  if (e == kPostgres) return "SELECT pg_sleep(30) AS " + tag;
  return "SELECT SLEEP(30) AS " + tag;
}

// Whether the statement of round `n` is running on the server, asked over
// `admin`. SQLite cannot be asked: it gets a head start instead.
bool seen_running(int e, LiveConnection& admin, uint64_t n) {
  const std::string tag =
      "cobble_bench_cancel_" + std::to_string(getpid()) + "_" + std::to_string(n);
  const std::string ask =
      e == kPostgres
          ? "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' AND query LIKE "
            "'%" +
                tag + "%'"
          : "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' "
            "AND INFO LIKE '%" +
                tag + "%'";
  auto r = admin.run_sql(ask);
  if (!r || r->rows.empty() || r->rows[0].empty()) return false;
  const CellValue& v = r->rows[0][0];
  return v == CellValue::integer(1) || v == CellValue::text("1");
}

// Waits until round `n`'s statement runs; false after a long safety bound.
bool wait_running(int e, LiveConnection* admin, uint64_t n) {
  if (e == kSqlite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < give_up) {
    if (seen_running(e, *admin, n)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::optional<LiveConnection> open_admin(int e, const ConnectionConfig& config,
                                         benchmark::State& state) {
  if (e == kSqlite) return std::nullopt;
  auto admin = open_live_connection(config);
  if (!admin) state.SkipWithError(("cannot connect: " + admin.error()).c_str());
  if (!admin) return std::nullopt;
  return std::move(*admin);
}

void CancelToStatus_Cobble(benchmark::State& state, int e) {
  auto config = config_for(e);
  if (!config) return state.SkipWithError(missing_server(e).c_str());
  std::optional<LiveConnection> admin = open_admin(e, *config, state);
  if (e != kSqlite && !admin) return;
  Session session = Session::create();
  session.add_local_connection(*config);
  if (!session.connected) return state.SkipWithError(session.status.text.c_str());
  uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    session.run_query(long_statement(e, round));
    if (!session.running) return state.SkipWithError(session.status.text.c_str());
    if (!wait_running(e, admin ? &*admin : nullptr, round))
      return state.SkipWithError("the statement was never seen running");
    const auto start = Clock::now();
    while (!session.cancel_query()) std::this_thread::yield();  // until the worker took it up
    while (session.status.kind == SessionStatus::Working) session.wait_replies();
    const auto end = Clock::now();
    if (session.running) return state.SkipWithError("the statement still runs");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetLabel(engine_name(e));
}

void CancelToStatus_Baseline(benchmark::State& state, int e) {
  auto config = config_for(e);
  if (!config) return state.SkipWithError(missing_server(e).c_str());
  std::optional<LiveConnection> admin = open_admin(e, *config, state);
  if (e != kSqlite && !admin) return;
  auto live = open_live_connection(*config);
  if (!live) return state.SkipWithError(live.error().c_str());
  const CancelHandle cancel = live->cancel_handle();
  uint64_t round = 0;
  for (auto _ : state) {
    ++round;
    std::optional<brem::Expected<QueryResult, std::string>> reply;
    Clock::time_point returned;
    const std::string sql = long_statement(e, round);
    // Armed before the statement can start, as the worker does, so a cancel
    // that lands before SQLite runs it still stops it.
    cancel.arm();
    std::thread runner([&] {
      reply = live->run_sql(sql);
      returned = Clock::now();
    });
    const bool running = wait_running(e, admin ? &*admin : nullptr, round);
    const auto start = Clock::now();
    cancel.cancel();
    runner.join();
    cancel.disarm();
    if (!running) return state.SkipWithError("the statement was never seen running");
    if (!reply || *reply) return state.SkipWithError("the statement was not cancelled");
    state.SetIterationTime(std::chrono::duration<double>(returned - start).count());
  }
  state.SetLabel(engine_name(e));
}

// ---- Peak memory of a big result ----

std::string million_rows(int e) {
  if (e == kSqlite)
    return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000000) "
           "SELECT i, 'row ' || i, i * 0.5 FROM c";
  if (e == kPostgres) return "SELECT g, 'row ' || g, g * 0.5 FROM generate_series(1, 1000000) g";
  return "SELECT seq, CONCAT('row ', seq), seq * 0.5 FROM seq_1_to_1000000";
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  const size_t n = std::strlen(field);
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

// The child: connects, runs SELECT 1, then `big` (or SELECT 1 again) and
// prints how far the peak resident memory rose above the memory held before,
// in KiB; exits non-zero with the reason on failure.
[[noreturn]] void peak_child(int e, bool big) {
  auto config = config_for(e);
  if (!config) {
    std::fprintf(stderr, "%s\n", missing_server(e).c_str());
    std::_Exit(2);
  }
  Session session = Session::create();
  session.add_local_connection(*config);
  auto run = [&](std::string sql) {
    session.run_query(std::move(sql));
    session.wait_replies();
    if (session.status.kind == SessionStatus::Error || !session.result) {
      std::fprintf(stderr, "%s\n", session.status.text.c_str());
      std::_Exit(3);
    }
  };
  if (!session.connected) {
    std::fprintf(stderr, "%s\n", session.status.text.c_str());
    std::_Exit(3);
  }
  run("SELECT 1");
  const long before = status_kib("VmRSS");
  // The peak starts again from what is resident now (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  run(big ? million_rows(e) : "SELECT 1");
  const long peak = status_kib("VmHWM");
  std::printf("%ld\n", peak - before);
  std::fflush(stdout);
  std::_Exit(0);
}

std::string g_self;

// Runs the child for (e, big); its growth in KiB, or a failure text.
brem::Expected<long, std::string> run_peak_child(int e, bool big) {
  int out[2];
  if (pipe(out) != 0) return brem::unexpected(std::string("pipe"));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string engine = std::to_string(e);
  const char* argv[] = {g_self.c_str(), big ? "--peak-child-big" : "--peak-child-small",
                        engine.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, g_self.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return brem::unexpected(std::string("cannot start the child"));
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
    return brem::unexpected(std::string("the child failed (its error is above)"));
  return std::atol(text.c_str());
}

void peak(benchmark::State& state, int e, bool big) {
  if (!config_for(e)) return state.SkipWithError(missing_server(e).c_str());
  long kib = 0;
  for (auto _ : state) {
    auto grown = run_peak_child(e, big);
    if (!grown) return state.SkipWithError(grown.error().c_str());
    kib = *grown;
  }
  state.counters["growth_MB"] = static_cast<double>(kib) / 1024.0;
  state.SetLabel(engine_name(e));
}

void PeakMemory1M_Cobble(benchmark::State& state, int e) {
  peak(state, e, true);
}
void PeakMemory1M_Baseline(benchmark::State& state, int e) {
  peak(state, e, false);
}

#define ENGINE_BENCHMARKS(fn, ...)                        \
  BENCHMARK_CAPTURE(fn, sqlite, kSqlite) __VA_ARGS__;     \
  BENCHMARK_CAPTURE(fn, postgres, kPostgres) __VA_ARGS__; \
  BENCHMARK_CAPTURE(fn, mariadb, kMariadb) __VA_ARGS__

ENGINE_BENCHMARKS(
    CancelToStatus_Cobble, ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond));
ENGINE_BENCHMARKS(
    CancelToStatus_Baseline, ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond));
ENGINE_BENCHMARKS(PeakMemory1M_Cobble, ->Iterations(1)->Unit(benchmark::kMillisecond));
ENGINE_BENCHMARKS(PeakMemory1M_Baseline, ->Iterations(1)->Unit(benchmark::kMillisecond));

}  // namespace
}  // namespace cobble

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-child-big") == 0)
    cobble::peak_child(std::atoi(argv[2]), true);
  if (argc == 3 && std::strcmp(argv[1], "--peak-child-small") == 0)
    cobble::peak_child(std::atoi(argv[2]), false);
  char path[4096];
  const ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
  cobble::g_self = len > 0 ? std::string(path, static_cast<size_t>(len)) : argv[0];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
