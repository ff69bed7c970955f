// Cancelling a running statement from another thread over a second connection.
#include "engine_mysql/mysql_cancel.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/eventually.hpp"
#include "support/mysql_test_server.hpp"

namespace cobble {
namespace {

using testing::must_run;

// Waits until the server shows `id` running a statement that starts with `prefix`.
bool wait_running(MysqlConnection& observer, uint32_t id, const std::string& prefix) {
  std::string sql =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + std::to_string(id) +
      " AND info LIKE '" + prefix + "%'";
  return test_support::eventually([&] {
    auto r = mysql_run(observer, sql);
    return r && !r->rows.empty() && r->rows[0][0] == CellValue::integer(1);
  });
}

// Failed logins so far, counted by the server.
int64_t access_denied_errors(MysqlConnection& observer) {
  QueryResult r = must_run(observer,
                           "SELECT CAST(VARIABLE_VALUE AS SIGNED) FROM "
                           "information_schema.GLOBAL_STATUS "
                           "WHERE VARIABLE_NAME = 'ACCESS_DENIED_ERRORS'");
  const int64_t* n = r.rows.empty() ? nullptr : r.rows[0][0].as_int();
  return n ? *n : -1;
}

struct Outcome {
  brem::Expected<QueryResult, std::string> result = QueryResult{};
};

// Runs `sql` on `conn` on a thread of its own, as the worker would.
std::thread run_on_thread(MysqlConnection& conn, std::string sql, Outcome& out) {
  return std::thread([&conn, sql, &out] { out.result = mysql_run(conn, sql); });
}

TEST(MysqlCancel, KillsTheRunningStatement) {
  COBBLE_REQUIRE_MYSQL(server);
  auto conn = connect_mysql(server);
  auto observer = connect_mysql(server);
  ASSERT_TRUE(conn && observer);
  MysqlCancelToken token = MysqlCancelToken::from_connection(*conn);
  EXPECT_EQ(token.connection_id, conn->server_connection_id());

  Outcome out;
  std::thread worker = run_on_thread(*conn, "SELECT SLEEP(60)", out);
  bool running = wait_running(*observer, token.connection_id, "SELECT SLEEP");
  MysqlCancelToken copy = token;  // a copy stops the same statement
  copy.cancel();
  worker.join();
  ASSERT_TRUE(running);
  ASSERT_FALSE(out.result);
  // The server's own message: the sleep was cut short, not run to its end.
  EXPECT_EQ(out.result.error(),
            "MySqlError { ERROR 1317 (70100): Query execution was interrupted }");
  // Only the statement was stopped; the connection carries on.
  EXPECT_EQ(must_run(*conn, "SELECT 5").rows[0][0], CellValue::integer(5));
}

TEST(MysqlCancel, FailingCancelConnectionIsSilent) {
  COBBLE_REQUIRE_MYSQL(server);
  auto conn = connect_mysql(server);
  auto observer = connect_mysql(server);
  ASSERT_TRUE(conn && observer);
  MysqlCancelToken token = MysqlCancelToken::from_connection(*conn);
  token.opts.password = "not-the-password";

  // The statement waits for a lock the observer holds, so it runs until the
  // observer lets it go: only after the failed cancel has been seen.
  const std::string lock = testing::unique_name("cobble_cancel");
  ASSERT_EQ(must_run(*observer, "SELECT GET_LOCK('" + lock + "', 0)").rows.at(0).at(0),
            CellValue::integer(1));
  const int64_t denied_before = access_denied_errors(*observer);

  Outcome out;
  std::thread worker = run_on_thread(*conn, "SELECT GET_LOCK('" + lock + "', 600)", out);
  bool running = wait_running(*observer, token.connection_id, "SELECT GET_LOCK");
  token.cancel();
  // The cancel's login was refused (tests running beside this one may add to the count).
  bool refused =
      test_support::eventually([&] { return access_denied_errors(*observer) > denied_before; });
  must_run(*observer, "SELECT RELEASE_LOCK('" + lock + "')");
  worker.join();
  ASSERT_TRUE(running);
  EXPECT_TRUE(refused);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(out.result->rows[0][0], CellValue::integer(1));  // took the lock: not interrupted
}

}  // namespace
}  // namespace cobble
