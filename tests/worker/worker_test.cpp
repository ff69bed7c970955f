/*
 * Drives a worker on SQLite databases through its handle: requests go in with send, and replies
 * come back through take, poll_replies or wait_pending, with pending counting what is still owed.
 * Most tests start from SampleWorker, which has already consumed its Connect reply, so the count
 * starts at zero. Cancelling works from the test's thread while the worker is busy, and it needs
 * the connection id and query id of the running statement. The last two tests cover dropping the
 * handle, with work queued and after a cancel.
 */
#include "worker/worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine_sqlite/sqlite_run.hpp"
#include "support/temp_dir.hpp"
#include "support/worker_replies.hpp"

namespace cobble {
namespace {

using test_support::TempDir;
using Finished = WorkerResponse::QueryFinished;

// Builds a query that generates 1 to n one row at a time and returns n, so "3" yields 1, 2, 3 and
// the answer 3. Its use is to keep the worker busy for a time set by n. The text is pasted in as
// is, so pass digits only.
std::string count_to(const char* n) {
  return std::string("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ") +
         n + ") SELECT count(*) FROM c";
}

// Reads a reply as the expected kind. The reference points into the reply, so the vector holding
// it must outlive the result. A wrong kind records a failure and yields a default T, which lets
// the test carry on and report; T therefore needs a default constructor.
template <class T>
const T& as(const WorkerResponse& r) {
  const T* v = std::get_if<T>(&r.value);
  if (v == nullptr) {
    ADD_FAILURE() << "unexpected reply kind " << r.value.index();
    // Static, so the returned reference stays valid after the function ends.
    static const T none{};
    return none;
  }
  return *v;
}

using test_support::take;

// A worker connected to a fresh sample database.
struct SampleWorker {
  WorkerHandle handle = WorkerHandle::spawn();
  ConnectionConfig config = ConnectionConfig::sample();

  // Taking the Connected reply here means a test begins with a live connection and no reply
  // outstanding.
  SampleWorker() {
    handle.send(WorkerRequest::Connect{config});
    auto connected = take<WorkerResponse::Connected>(handle);
    EXPECT_EQ(connected.connection_id, config.id);
  }
  // Returns without waiting, so a test can queue several statements or cancel this one.
  void run(const std::string& sql, uint64_t query_id) {
    handle.send(WorkerRequest::RunQuery{sql, config.id, query_id});
  }
  Finished run_and_wait(const std::string& sql, uint64_t query_id) {
    run(sql, query_id);
    return take<Finished>(handle);
  }
  // Spins until the worker has published `query_id`, then cancels it.
  void cancel_once_running(uint64_t query_id) {
    // A false result means the statement has not started yet. It must run long enough to be
    // caught: if it ended first, this loop would keep getting false and never finish.
    while (!handle.cancel_query(config.id, query_id)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

TEST(Worker, ConnectAnswersWithNameAndCatalog) {
  WorkerHandle h = WorkerHandle::spawn();
  ConnectionConfig config = ConnectionConfig::sample();
  h.send(WorkerRequest::Connect{config});
  // The count covers replies not yet collected, so it is 1 even if the worker has already
  // answered.
  EXPECT_EQ(h.pending(), 1u);
  auto replies = h.wait_pending();
  EXPECT_EQ(h.pending(), 0u);
  ASSERT_EQ(replies.size(), 1u);
  const auto& c = as<WorkerResponse::Connected>(replies[0]);
  EXPECT_EQ(c.connection_id, config.id);
  // The escapes are the UTF-8 bytes of a middle dot; the space after them ends the hex escape.
  EXPECT_EQ(c.name, "Sample \xC2\xB7 chinook");
  ASSERT_EQ(c.catalog.size(), 1u);
  EXPECT_EQ(c.catalog[0].tables.size(), 7u);
  EXPECT_EQ(c.catalog_error, std::nullopt);
}

// Queues four requests of mixed kinds before reading anything, then checks that the replies line
// up by position. The failing one still takes its place in the order.
TEST(Worker, RepliesComeInRequestOrder) {
  SampleWorker w;
  w.run("SELECT 1", 1);
  w.run("SELECT count(*) FROM tracks", 2);
  w.handle.send(WorkerRequest::BrowseTable{"main", "genres", w.config.id, 100, 2});
  // "SELECT " is seven characters long, so the bad name starts at offset 7, as the error says.
  w.run("SELECT nope", 3);
  EXPECT_EQ(w.handle.pending(), 4u);
  auto replies = w.handle.wait_pending();
  EXPECT_EQ(w.handle.pending(), 0u);
  ASSERT_EQ(replies.size(), 4u);

  const auto& first = as<Finished>(replies[0]);
  EXPECT_EQ(first.query_id, 1u);
  ASSERT_TRUE(first.result);
  EXPECT_EQ(first.result->rows[0][0], CellValue::integer(1));
  const auto& second = as<Finished>(replies[1]);
  EXPECT_EQ(second.query_id, 2u);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(second.result->rows[0][0], CellValue::integer(15));
  const auto& page = as<WorkerResponse::TablePage>(replies[2]);
  EXPECT_EQ(page.connection_id, w.config.id);
  EXPECT_EQ(page.schema, "main");
  EXPECT_EQ(page.table, "genres");
  EXPECT_EQ(page.offset, 2u);
  ASSERT_TRUE(page.result);
  // The offset skips 2 of the 6 genres, and the limit of 100 leaves the other 4 untouched.
  EXPECT_EQ(page.result->rows.size(), 4u);
  const auto& failed = as<Finished>(replies[3]);
  EXPECT_EQ(failed.query_id, 3u);
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error(), "no such column: nope in SELECT nope at offset 7");
}

TEST(Worker, PollRepliesNeverBlocks) {
  SampleWorker w;
  EXPECT_TRUE(w.handle.poll_replies().empty());
  w.run("SELECT 1", 1);
  std::vector<WorkerResponse> got;
  // An empty poll means only that no reply is ready yet, hence the loop.
  while (got.empty()) {
    got = w.handle.poll_replies();
    std::this_thread::yield();
  }
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(w.handle.pending(), 0u);
  EXPECT_TRUE(w.handle.poll_replies().empty());
  // Polling with nothing owed must not push the count below zero.
  EXPECT_EQ(w.handle.pending(), 0u);
}

// A failed Connect also takes away the connection that was live before it. Later requests are
// still answered, each with an error.
TEST(Worker, FailedConnectLeavesNoLiveConnection) {
  test_support::TempDir dir;
  SampleWorker w;
  ConnectionConfig broken = ConnectionConfig::create("broken", EngineKind::Sqlite);
  // SQLite can create a missing file but not missing folders, so this open fails.
  broken.file_path = dir.file("no/such/folder/x.db");
  w.handle.send(WorkerRequest::Connect{broken});
  const auto failed = take<WorkerResponse::ConnectFailed>(w.handle);
  EXPECT_EQ(failed.connection_id, broken.id);
  EXPECT_EQ(failed.name, "broken");
  EXPECT_EQ(failed.error, "unable to open database file");

  // Uses the id of the sample connection that worked until the failed Connect.
  Finished after = w.run_and_wait("SELECT 1", 1);
  ASSERT_FALSE(after.result);
  EXPECT_EQ(after.result.error(), "No live connection");
  EXPECT_FALSE(after.catalog);
  w.handle.send(WorkerRequest::BrowseTable{"main", "albums", w.config.id, 100, 0});
  const auto page = take<WorkerResponse::TablePage>(w.handle);
  ASSERT_FALSE(page.result);
  EXPECT_EQ(page.result.error(), "No live connection");

  // With no path set, the error names the missing path instead of reporting a failed open.
  ConnectionConfig no_path = ConnectionConfig::create("no path", EngineKind::Sqlite);
  w.handle.send(WorkerRequest::Connect{no_path});
  EXPECT_EQ(take<WorkerResponse::ConnectFailed>(w.handle).error,
            "SQLite connection has no file path");
}

TEST(Worker, ReconnectingReplacesTheConnection) {
  SampleWorker w;
  // Emptying the table first makes the two cases differ: a count of 7 afterwards can only come
  // from a new database, while 0 would mean the old one was kept.
  ASSERT_TRUE(w.run_and_wait("DELETE FROM invoices", 1).result);
  // A new sample connection is a fresh database; the old one is closed.
  w.handle.send(WorkerRequest::Connect{w.config});
  const auto connected = take<WorkerResponse::Connected>(w.handle);
  EXPECT_EQ(connected.catalog[0].tables[5].row_count, 7);
  Finished count = w.run_and_wait("SELECT count(*) FROM invoices", 2);
  ASSERT_TRUE(count.result);
  EXPECT_EQ(count.result->rows[0][0], CellValue::integer(7));
}

TEST(Worker, FreshCatalogOnlyAfterARowlessSuccess) {
  SampleWorker w;
  Finished created =
      w.run_and_wait("CREATE TABLE playlists (id INTEGER PRIMARY KEY, name TEXT)", 1);
  ASSERT_TRUE(created.result);
  ASSERT_TRUE(created.catalog);
  const auto& tables = (*created.catalog)[0].tables;
  ASSERT_EQ(tables.size(), 8u);
  // The newest table sits at index 6 of 8, not at the end, so the catalog is not in creation
  // order.
  EXPECT_EQ(tables[6].name, "playlists");
  EXPECT_EQ(tables[6].row_count, 0);

  // The flag says whether a fresh catalog should come with the reply. The cases share one
  // connection, and the failing CREATE relies on playlists already existing. Blank text counts as
  // a success without rows, so it brings a catalog too.
  struct Case {
    const char* sql;
    bool catalog;
  } cases[] = {
      {"INSERT INTO playlists (name) VALUES ('mix')", true},
      {"SELECT * FROM playlists", false},
      {"SELECT 1 WHERE 0", false},  // a result set, even an empty one
      {"INSERT INTO playlists (name) VALUES ('x') RETURNING id", false},
      {"CREATE TABLE playlists (x)", false},  // fails
      {"   ", true},
  };
  uint64_t id = 2;
  for (const Case& c : cases) {
    Finished f = w.run_and_wait(c.sql, id);
    // The increment comes after this id was sent and compared, so ids run from 2 upwards; 1 went
    // to the CREATE above.
    EXPECT_EQ(f.query_id, id++);
    EXPECT_EQ(f.catalog.has_value(), c.catalog) << c.sql;
  }
}

TEST(Worker, WaitPendingWithNothingPendingReturnsAtOnce) {
  WorkerHandle h = WorkerHandle::spawn();
  EXPECT_EQ(h.pending(), 0u);
  EXPECT_TRUE(h.wait_pending().empty());
  EXPECT_EQ(h.pending(), 0u);
}

TEST(Worker, SendAfterTheWorkerEndedIsDropped) {
  WorkerHandle h = WorkerHandle::spawn();
  h.send(WorkerRequest::Shutdown{});  // ends the worker; counted, never answered
  EXPECT_EQ(h.pending(), 1u);
  // The wait ends when the worker does, even though one request is still counted, and it clears
  // that count. It also ensures the worker is gone before the send below.
  EXPECT_TRUE(h.wait_pending().empty());
  EXPECT_EQ(h.pending(), 0u);
  h.send(WorkerRequest::RunQuery{"SELECT 1", brem::Uuid::new_v4(), 1});
  EXPECT_EQ(h.pending(), 0u);
  EXPECT_TRUE(h.poll_replies().empty());
  EXPECT_TRUE(h.wait_pending().empty());
  EXPECT_FALSE(h.cancel_query(brem::Uuid::new_v4(), 1));
}

TEST(Worker, CancelStopsTheRunningStatement) {
  SampleWorker w;
  EXPECT_FALSE(w.handle.cancel_query(w.config.id, 7)) << "nothing runs yet";
  // A count this high is there to be interrupted, giving the cancel ample time to find it running.
  w.run(count_to("1000000000"), 7);
  w.cancel_once_running(7);
  Finished f = take<Finished>(w.handle);
  EXPECT_EQ(f.query_id, 7u);
  ASSERT_FALSE(f.result);
  EXPECT_EQ(f.result.error(), "interrupted");
  EXPECT_FALSE(f.catalog);
  EXPECT_FALSE(w.handle.cancel_query(w.config.id, 7)) << "the slot was cleared";

  // The connection is still live and the next statement is not disturbed.
  Finished next = w.run_and_wait("SELECT count(*) FROM albums", 8);
  ASSERT_TRUE(next.result) << next.result.error();
  EXPECT_EQ(next.result->rows[0][0], CellValue::integer(8));
}

// Keeps asking with one id wrong at a time while the statement runs. Reaching the full count of
// 2000000 proves that none of these requests interrupted it.
TEST(Worker, CancelWithAnotherIdentityCancelsNothing) {
  SampleWorker w;
  const brem::Uuid stranger = brem::Uuid::new_v4();
  w.run(count_to("2000000"), 5);
  std::vector<WorkerResponse> replies;
  int asked = 0;
  while (replies.empty()) {
    EXPECT_FALSE(w.handle.cancel_query(w.config.id, 6));
    EXPECT_FALSE(w.handle.cancel_query(stranger, 5));
    ++asked;
    replies = w.handle.poll_replies();
  }
  EXPECT_GT(asked, 0);
  const auto& f = as<Finished>(replies[0]);
  ASSERT_TRUE(f.result) << f.result.error();
  EXPECT_EQ(f.result->rows[0][0], CellValue::integer(2000000));
}

TEST(Worker, DroppingTheHandleAnswersQueuedRequestsFirst) {
  test_support::TempDir dir;
  ConnectionConfig config = ConnectionConfig::create("file", EngineKind::Sqlite);
  // A file on disk lets the test read the outcome after the worker and its connection are gone.
  config.file_path = dir.file("drop.db");
  {
    WorkerHandle h = WorkerHandle::spawn();
    h.send(WorkerRequest::Connect{config});
    h.send(WorkerRequest::RunQuery{
        "CREATE TABLE t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < 300000) SELECT x FROM c",
        config.id, 1});
    h.send(WorkerRequest::RunQuery{"INSERT INTO t VALUES (-1)", config.id, 2});
    // Dropped without waiting: both statements still run to their end.
  }
  // Opened only after the block has destroyed the handle, which must wait for the queued
  // statements or the table would be incomplete here.
  auto check = open_sqlite_file(config.file_path);
  ASSERT_TRUE(check);
  auto count = sqlite_run(*check, "SELECT count(*), min(x) FROM t");
  ASSERT_TRUE(count) << count.error();
  // The recursive insert leaves 300000 rows and the second statement adds one. The minimum of -1
  // confirms that the second one ran, since the others start at 1.
  EXPECT_EQ(count->rows[0][0], CellValue::integer(300001));
  EXPECT_EQ(count->rows[0][1], CellValue::integer(-1));
}

TEST(Worker, CancelThenDropReturnsPromptly) {
  // Far longer than any test run: only the cancel lets the drop return.
  SampleWorker w;
  w.run(count_to("1000000000000"), 1);
  // The cancel has to come before the drop, because dropping lets statements run to their end.
  w.cancel_once_running(1);
  // Ownership moves twice, and the worker ends with the inner block, where gone is destroyed.
  WorkerHandle dropped = std::move(w.handle);
  { WorkerHandle gone = std::move(dropped); }
  // A handle that has been moved from can still be asked, and reports nothing owed.
  EXPECT_EQ(w.handle.pending(), 0u);
}

}  // namespace
}  // namespace cobble
