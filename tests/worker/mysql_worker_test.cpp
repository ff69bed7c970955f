// The MySQL engine behind the real worker: connect, run, browse and cancel.
#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/mysql_test_server.hpp"
#include "support/worker_replies.hpp"
#include "worker/worker.hpp"

namespace cobble {
namespace {

using testing::must_run;

using test_support::take;

// Walks one worker through a refused login, a good one, a table creation and two page reads. The
// steps share one worker, so each also shows that the step before left it usable.
TEST(MysqlWorker, ConnectRunBrowse) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  WorkerHandle worker = WorkerHandle::spawn();

  ConnectionConfig bad = db.config;
  // Appending to the real password makes it wrong whatever it was, even an empty one.
  bad.password += "x";
  worker.send(WorkerRequest::Connect{bad});
  auto failed = take<WorkerResponse::ConnectFailed>(worker);
  EXPECT_TRUE(failed.error.starts_with("MySqlError { ERROR 1045 (28000): ")) << failed.error;

  worker.send(WorkerRequest::Connect{db.config});
  auto connected = take<WorkerResponse::Connected>(worker);
  // The scratch database starts empty, so its schema is listed with no tables.
  EXPECT_EQ(connected.catalog, (Catalog{SchemaInfo{db.name, {}}}));

  const brem::Uuid id = db.config.id;
  // Two statements travel in one request and get one reply. The doubled backtick is SQL quoting,
  // so the table's real name is we`ird.
  worker.send(WorkerRequest::RunQuery{
      "CREATE TABLE `we``ird` (n INT); INSERT INTO `we``ird` SELECT seq FROM seq_1_to_1500", id,
      1});
  auto created = take<WorkerResponse::QueryFinished>(worker);
  ASSERT_TRUE(created.result) << created.result.error();
  ASSERT_TRUE(created.catalog);  // a statement without rows brings a fresh catalog
  ASSERT_EQ(created.catalog->at(0).tables.size(), 1u);
  EXPECT_EQ(created.catalog->at(0).tables[0].name, "we`ird");
  EXPECT_EQ(created.catalog->at(0).tables[0].row_count, 1500);

  // The name goes in unquoted, so the browse has to quote the backtick itself. With 1500 rows and
  // offset 1400, 100 remain, and the first holds 1400 + 1 = 1401.
  worker.send(WorkerRequest::BrowseTable{db.name, "we`ird", id, 5000, 1400});
  auto page = take<WorkerResponse::TablePage>(worker);
  ASSERT_TRUE(page.result) << page.result.error();
  EXPECT_EQ(page.result->rows.size(), 100u);
  EXPECT_EQ(page.result->rows[0][0], CellValue::integer(1401));
  // The limit of 5000 exceeds the 1500 stored rows, yet the reply stops at 1000 and sets truncated
  // to say that more exist.
  worker.send(WorkerRequest::BrowseTable{db.name, "we`ird", id, 5000, 0});
  auto full = take<WorkerResponse::TablePage>(worker);
  ASSERT_TRUE(full.result) << full.result.error();
  EXPECT_EQ(full.result->rows.size(), 1000u);
  EXPECT_TRUE(full.result->truncated);
}

TEST(MysqlWorker, CancelQueryStopsTheRunningStatement) {
  COBBLE_REQUIRE_MYSQL(server);
  // A second connection is needed, since the worker's own is busy with the sleep.
  auto observer = connect_mysql(server);
  ASSERT_TRUE(observer) << observer.error();
  WorkerHandle worker = WorkerHandle::spawn();
  ConnectionConfig config = server;
  worker.send(WorkerRequest::Connect{config});
  take<WorkerResponse::Connected>(worker);

  // A marker no other test's statement carries, to find this one on the server.
  const std::string marker = testing::unique_name("cancel_me");
  worker.send(WorkerRequest::RunQuery{"SELECT SLEEP(60) AS " + marker, config.id, 7});
  // Equality on the whole text keeps this query from counting itself: its own text holds the
  // marker too, but starts differently.
  const std::string seen = "SELECT COUNT(*) FROM information_schema.processlist WHERE info = " +
                           std::string("'SELECT SLEEP(60) AS ") + marker + "'";
  // Cancelling waits until the server lists the statement, so the interrupt meets a sleep already
  // under way.
  ASSERT_TRUE(test_support::eventually(
      [&] { return must_run(*observer, seen).rows.at(0).at(0) == CellValue::integer(1); }));
  EXPECT_FALSE(worker.cancel_query(config.id, 8));  // not the running statement
  EXPECT_TRUE(worker.cancel_query(config.id, 7));
  auto finished = take<WorkerResponse::QueryFinished>(worker);
  EXPECT_EQ(finished.query_id, 7u);
  // The server's own message: the sleep was cut short, not run to its end.
  ASSERT_FALSE(finished.result);
  EXPECT_EQ(finished.result.error(),
            "MySqlError { ERROR 1317 (70100): Query execution was interrupted }");
  EXPECT_FALSE(worker.cancel_query(config.id, 7));  // it has ended

  // A later query on the same connection succeeds, so the interrupt does not carry over to the
  // next statement.
  worker.send(WorkerRequest::RunQuery{"SELECT 3", config.id, 9});
  auto after = take<WorkerResponse::QueryFinished>(worker);
  ASSERT_TRUE(after.result) << after.result.error();
  EXPECT_EQ(after.result->rows[0][0], CellValue::integer(3));
}

}  // namespace
}  // namespace cobble
