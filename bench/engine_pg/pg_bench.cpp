// Fetching through pg_run beside a plain libpq loop over the same rows, and
// the time from a cancel to the cancelled statement's reply. Needs the server
// of scripts/test-servers (COBBLE_TEST_PG_*); without it every benchmark skips.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brem/uuid.hpp"
#include "engine_pg/pg_binary.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"
#include "support/server_env.hpp"

namespace cobble {
namespace {

// Measures three ways of fetching the same 1000 rows, and the delay between a cancel and its
// reply. The first benchmark to call fixture() creates the table over the admin connection; later
// ones share it, and the table is dropped when the program exits. A failed set-up leaves its
// message in Fixture::error, which each benchmark checks first and turns into a skip. Only after
// that check may a benchmark dereference server(), since an empty error means that a configuration
// was found. Each then opens a connection of its own, outside the timed loop.
std::optional<ConnectionConfig> server() {
  return test_support::server_config(EngineKind::Postgres, "bench");
}

// 1000 rows of ten mixed columns in a table of this run's own.
struct Fixture {
  // Stays empty until the connection succeeds, which tells the destructor whether there is
  // anything to drop.
  std::optional<PgConnection> admin;
  std::string table;
  std::string select;
  std::string error;

  Fixture() {
    auto config = server();
    if (!config) {
      error = "COBBLE_TEST_PG_HOST is unset: start scripts/test-servers and source its env";
      return;
    }
    auto c = connect_postgres(*config);
    if (!c) {
      error = "cannot connect: " + c.error();
      return;
    }
    admin = std::move(*c);
    // Eight hex digits of a random UUID keep the tables of simultaneous runs on one server apart.
    std::string id = brem::Uuid::new_v4().to_string().substr(0, 8);
    table = "bench_fetch_" + id;
    // The row for g = 7 has big 7000021, price 8.75, ratio 1, label label-7, flag false and a
    // created time of 00:07. small starts again at 0 for g = 100, and label repeats after 37 rows.
    auto made =
        pg_run(*admin, "CREATE TABLE " + table +
                           " AS SELECT g::int4 AS id, (g * 1000003)::int8 AS big, "
                           "(g % 100)::int2 AS small, (g * 1.25)::numeric(12, 2) AS price, "
                           "g / 7.0::float8 AS ratio, 'customer name ' || g AS name, "
                           "('label-' || (g % 37))::varchar(32) AS label, g % 2 = 0 AS flag, "
                           "timestamptz '2024-01-01 00:00:00+00' + g * interval '1 minute' "
                           "AS created, md5(g::text)::uuid AS uid "
                           "FROM generate_series(1, 1000) g");
    if (!made) error = "cannot create the table: " + made.error();
    // The order of these columns fixes the indexes 0 to 9 that both libpq loops read by; change
    // them together.
    select = "SELECT id, big, small, price, ratio, name, label, flag, created, uid FROM " + table;
  }
  ~Fixture() {
    // The table name is set before the CREATE runs, so this also executes after a failed CREATE;
    // IF EXISTS allows for that.
    if (admin && !table.empty()) (void)pg_run(*admin, "DROP TABLE IF EXISTS " + table);
  }
};

Fixture& fixture() {
  // Built on the first call, so the server is not contacted before a benchmark body runs.
  static Fixture f;
  return f;
}

void BM_Fetch1000x10_Cobble(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  auto c = connect_postgres(*server());
  if (!c) return state.SkipWithError(c.error().c_str());
  for (auto _ : state) {
    auto r = pg_run(*c, f.select);
    if (!r || r->rows.size() != 1000) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(r->rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Fetch1000x10_Cobble)->Unit(benchmark::kMicrosecond);

// What a hand-written libpq program does for the same rows: libpq's default
// text format in single-row mode, numbers parsed, everything else kept as the
// text the server wrote.
struct PlainRow {
  int32_t id;
  int64_t big;
  int16_t small;
  std::string price;
  double ratio;
  std::string name;
  std::string label;
  bool flag;
  std::string created;
  std::string uid;
};

// from_chars takes a range, so the view needs no terminating zero. Its error code is dropped: text
// that is no number leaves the zero from T{}.
template <class T>
T parse_number(std::string_view v) {
  T out{};
  std::from_chars(v.data(), v.data() + v.size(), out);
  return out;
}

void BM_Fetch1000x10_Baseline(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  auto c = connect_postgres(*server());
  if (!c) return state.SkipWithError(c.error().c_str());
  PGconn* conn = c->raw();
  for (auto _ : state) {
    std::vector<PlainRow> rows;
    if (!PQsendQuery(conn, f.select.c_str())) return state.SkipWithError("send failed");
    // Must stand between the send and the first PQgetResult. Otherwise the rows would come as one
    // PGRES_TUPLES_OK result, which the loop below does not collect.
    PQsetSingleRowMode(conn);
    // Reading on until null is what frees the connection for the next query. After the last row
    // libpq delivers an empty PGRES_TUPLES_OK result, which the status test passes over; a server
    // error is passed over too and shows as a wrong row count.
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        auto v = [&](int col) {
          // The view points into r and ends with PQclear, hence the string copies below.
          return std::string_view(PQgetvalue(r, 0, col), PQgetlength(r, 0, col));
        };
        PlainRow row;
        row.id = parse_number<int32_t>(v(0));
        row.big = parse_number<int64_t>(v(1));
        row.small = parse_number<int16_t>(v(2));
        row.price = std::string(v(3));
        row.ratio = parse_number<double>(v(4));
        row.name = std::string(v(5));
        row.label = std::string(v(6));
        row.flag = v(7) == "t";
        row.created = std::string(v(8));
        row.uid = std::string(v(9));
        rows.push_back(std::move(row));
      }
      PQclear(r);
    }
    if (rows.size() != 1000) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Fetch1000x10_Baseline)->Unit(benchmark::kMicrosecond);

// The floor: binary format, each value copied out raw, nothing formatted.
struct RawRow {
  int32_t id;
  int64_t big;
  int16_t small;
  // The bytes of the binary numeric format, not readable digits.
  std::string price;
  double ratio;
  std::string name;
  std::string label;
  bool flag;
  // Binary timestamptz: microseconds counted from the start of 2000.
  int64_t created;
  std::array<char, 16> uid;
};

void BM_Fetch1000x10_BinaryRawCopy(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  auto c = connect_postgres(*server());
  if (!c) return state.SkipWithError(c.error().c_str());
  PGconn* conn = c->raw();
  for (auto _ : state) {
    std::vector<RawRow> rows;
    // The last argument, 1, asks for binary results. PQsendQuery has no such choice, so this call
    // is used although there are no parameters.
    if (!PQsendQueryParams(conn, f.select.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1)) {
      return state.SkipWithError("send failed");
    }
    PQsetSingleRowMode(conn);
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        auto v = [&](int col) {
          return std::string_view(PQgetvalue(r, 0, col), PQgetlength(r, 0, col));
        };
        RawRow row;
        row.id = read_be_i32(v(0), 0);
        row.big = read_be_i64(v(1), 0);
        row.small = read_be_i16(v(2), 0);
        row.price = std::string(v(3));
        // A float8 arrives as its eight IEEE 754 bytes, highest first. They are read as an integer
        // to get the host's byte order, then copied bit for bit; a numeric conversion would change
        // the value.
        const uint64_t bits = read_be_u64(v(4), 0);
        std::memcpy(&row.ratio, &bits, sizeof bits);
        row.name = std::string(v(5));
        row.label = std::string(v(6));
        row.flag = v(7)[0] != 0;
        row.created = read_be_i64(v(8), 0);
        // A binary uuid is 16 bytes, against 36 characters as text.
        std::memcpy(row.uid.data(), v(9).data(), 16);
        rows.push_back(std::move(row));
      }
      PQclear(r);
    }
    if (rows.size() != 1000) return state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Fetch1000x10_BinaryRawCopy)->Unit(benchmark::kMicrosecond);

// From CancelToken::cancel to pg_run returning the server's cancellation error.
void BM_CancelPgSleepReply(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
  auto c = connect_postgres(*server());
  if (!c) return state.SkipWithError(c.error().c_str());
  // Counts 1 once the benchmark's own backend is inside pg_sleep, and 0 before that.
  const std::string sleeping =
      "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(c->backend_pid()) +
      " AND state = 'active' AND wait_event = 'PgSleep'";
  for (auto _ : state) {
    std::atomic<bool> done = false;
    std::optional<brem::Expected<QueryResult, std::string>> reply;
    std::chrono::steady_clock::time_point replied;
    // The sleep blocks its connection, so it runs on a second thread. reply and replied are
    // written there and read here only after join, which orders the accesses.
    std::thread runner([&] {
      reply = pg_run(*c, "SELECT pg_sleep(30)");
      replied = std::chrono::steady_clock::now();
      done = true;
    });
    // A cancel that arrives before the statement runs has nothing to stop, so this waits until the
    // server shows the sleep. It asks over the admin connection because c is busy, at most 1000
    // times with 2 ms between tries.
    for (int i = 0; i < 1000; ++i) {
      auto r = pg_run(*f.admin, sleeping);
      if (r && r->rows.at(0).at(0) == CellValue::integer(1)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken before the cancel is sent, so sending it counts; the end time comes from the runner
    // thread, so waking up from join does not.
    const auto cancelled = std::chrono::steady_clock::now();
    c->cancel_token().cancel();
    runner.join();
    // Here an error is the expected outcome: a reply with a value means that the sleep ran to its
    // end.
    if (!reply || *reply) return state.SkipWithError("the statement was not cancelled");
    state.SetIterationTime(std::chrono::duration<double>(replied - cancelled).count());
  }
}
BENCHMARK(BM_CancelPgSleepReply)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cobble

BENCHMARK_MAIN();
