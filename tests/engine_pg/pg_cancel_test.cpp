// Cancelling a running statement from another thread.
#include <gtest/gtest.h>

#include <thread>

#include "support/eventually.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;

// Waits until the backend `pid` is inside pg_sleep, watched from a second connection.
void wait_until_sleeping(PgConnection& watcher, int pid) {
  const std::string sql =
      "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
      " AND state = 'active' AND wait_event = 'PgSleep'";
  const bool sleeping = test_support::eventually(
      [&] { return must(watcher, sql).rows.at(0) == Row{CellValue::integer(1)}; });
  if (!sleeping) FAIL() << "the statement never started";
}

TEST(PgCancel, StopsTheRunningStatement) {
  COBBLE_REQUIRE_PG(server);
  PgConnection c = pgtest::connect_or_fail(server);
  PgConnection watcher = pgtest::connect_or_fail(server);
  const PgCancelToken token = c.cancel_token();
  ASSERT_TRUE(token.valid());

  std::optional<brem::Expected<QueryResult, std::string>> result;
  std::thread runner([&] { result = pg_run(c, "SELECT pg_sleep(30)"); });
  wait_until_sleeping(watcher, c.backend_pid());
  token.cancel();
  runner.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "db error: ERROR: canceling statement due to user request");
  // The connection carries on.
  EXPECT_EQ(must(c, "SELECT 2").rows.at(0), Row{CellValue::integer(2)});
}

TEST(PgCancel, TokenOutlivesItsConnectionHarmlessly) {
  COBBLE_REQUIRE_PG(server);
  PgCancelToken token;
  token.cancel();  // an empty token cancels nothing
  {
    PgConnection c = pgtest::connect_or_fail(server);
    token = c.cancel_token();
  }
  token.cancel();
  // Cancelling while nothing runs leaves the next statement alone.
  PgConnection c = pgtest::connect_or_fail(server);
  c.cancel_token().cancel_blocking();
  EXPECT_EQ(must(c, "SELECT 3").rows.at(0), Row{CellValue::integer(3)});
}

}  // namespace
}  // namespace cobble
