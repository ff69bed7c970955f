// The worker with a PostgreSQL live connection, against the real server.
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/pg_server.hpp"
#include "support/worker_replies.hpp"
#include "worker/worker.hpp"

namespace cobble {
namespace {

using Finished = WorkerResponse::QueryFinished;

using test_support::take;

// Pairs a worker with the config whose id its requests carry. Constructing it does not connect: a
// test sends Connect and takes the reply before calling run.
struct PgWorker {
  explicit PgWorker(const ConnectionConfig& config) : config(config) {}
  // Blocks until the statement's reply arrives, so it suits statements run one after another. The
  // cancel test sends its sleep directly, because it must act while that statement is still
  // running.
  Finished run(const std::string& sql, uint64_t query_id) {
    handle.send(WorkerRequest::RunQuery{sql, config.id, query_id});
    return take<Finished>(handle);
  }
  ConnectionConfig config;
  WorkerHandle handle = WorkerHandle::spawn();
};

TEST(PgWorker, ConnectRunAndBrowse) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  PgWorker w(db.config());
  w.handle.send(WorkerRequest::Connect{w.config});
  auto connected = take<WorkerResponse::Connected>(w.handle);
  EXPECT_EQ(connected.connection_id, w.config.id);
  EXPECT_EQ(connected.name, w.config.name);
  // Unlike the MySQL case, an empty database gives an empty catalog here; the schema entry appears
  // once the first table exists.
  EXPECT_TRUE(connected.catalog.empty());

  // Inside a quoted identifier a doubled quote stands for one, so the catalog shows we"ird.
  Finished created = w.run("CREATE TABLE \"we\"\"ird\" (id int PRIMARY KEY)", 1);
  ASSERT_TRUE(created.result) << created.result.error();
  ASSERT_TRUE(created.catalog);
  ASSERT_EQ(created.catalog->size(), 1u);
  EXPECT_EQ(created.catalog->at(0).tables.at(0).name, "we\"ird");
  ASSERT_TRUE(w.run("INSERT INTO \"we\"\"ird\" VALUES (1), (2), (3)", 2).result);

  // Limit 2 and offset 1 over ids 1, 2, 3 skip the first and return 2 and 3. The name is passed
  // raw, which makes the browse do the quoting.
  w.handle.send(WorkerRequest::BrowseTable{"public", "we\"ird", w.config.id, 2, 1});
  auto page = take<WorkerResponse::TablePage>(w.handle);
  ASSERT_TRUE(page.result) << page.result.error();
  EXPECT_EQ(page.offset, 1u);
  EXPECT_EQ(page.result->rows,
            (std::vector<Row>{{CellValue::integer(2)}, {CellValue::integer(3)}}));

  // Inside the user's transaction no catalog is read; after COMMIT it is again.
  Finished begun = w.run("BEGIN", 3);
  ASSERT_TRUE(begun.result);
  // BEGIN succeeds without rows, which would otherwise bring a catalog; the open transaction is
  // what holds it back.
  EXPECT_FALSE(begun.catalog);
  ASSERT_TRUE(w.run("INSERT INTO \"we\"\"ird\" VALUES (4)", 4).result);
  Finished committed = w.run("COMMIT", 5);
  ASSERT_TRUE(committed.result);
  ASSERT_TRUE(committed.catalog);
  // Three rows from the first insert plus the one added inside the transaction.
  EXPECT_EQ(committed.catalog->at(0).tables.at(0).row_count, 4);
}

// A refused login must yield the server's message, and a query sent afterwards must still get a
// reply instead of leaving the caller waiting. The server has to check passwords for this to hold.
TEST(PgWorker, FailedConnectIsReported) {
  COBBLE_REQUIRE_PG(server);
  ConnectionConfig config = server;
  config.password = "not the password";
  WorkerHandle h = WorkerHandle::spawn();
  h.send(WorkerRequest::Connect{config});
  auto failed = take<WorkerResponse::ConnectFailed>(h);
  EXPECT_EQ(failed.error,
            "db error: FATAL: password authentication failed for user \"" + server.user + "\"");
  h.send(WorkerRequest::RunQuery{"SELECT 1", config.id, 1});
  EXPECT_EQ(take<Finished>(h).result.error(), "No live connection");
}

TEST(PgWorker, CancelStopsTheRunningStatement) {
  COBBLE_REQUIRE_PG(server);
  PgWorker w(server);
  w.handle.send(WorkerRequest::Connect{w.config});
  take<WorkerResponse::Connected>(w.handle);

  // The server takes a cancel only once the statement runs: watch for it from a second connection.
  const std::string marker = pgtest::unique_name("cobble_sleep_");
  w.handle.send(WorkerRequest::RunQuery{"SELECT pg_sleep(30) AS " + marker, w.config.id, 9});
  PgConnection watcher = pgtest::connect_or_fail(server);
  // The watcher's own query text also contains the marker, so its backend pid is excluded.
  // Underscores in the marker are LIKE wildcards for one character, which still match themselves.
  const std::string sleeping =
      "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
      "AND query LIKE '%" +
      marker + "%' AND pid <> pg_backend_pid()";
  ASSERT_TRUE(test_support::eventually(
      [&] { return pgtest::must(watcher, sleeping).rows.at(0) == Row{CellValue::integer(1)}; }));
  // A cancel needs both ids to match. The first try has the wrong query id, the second a random
  // connection id, and only the third names the running pair.
  EXPECT_FALSE(w.handle.cancel_query(w.config.id, 8));
  EXPECT_FALSE(w.handle.cancel_query(brem::Uuid::new_v4(), 9));
  EXPECT_TRUE(w.handle.cancel_query(w.config.id, 9));
  // The server's own cancel message shows the sleep was cut short.
  Finished stopped = take<Finished>(w.handle);
  EXPECT_EQ(stopped.query_id, 9u);
  ASSERT_FALSE(stopped.result);
  EXPECT_EQ(stopped.result.error(), "db error: ERROR: canceling statement due to user request");
  EXPECT_FALSE(w.handle.cancel_query(w.config.id, 9)) << "the slot was cleared";
  // The connection survives the cancel and takes the next statement.
  EXPECT_TRUE(w.run("SELECT 1", 10).result);
}

}  // namespace
}  // namespace cobble
