// Cancelling a running statement from another thread over a second connection.
#include "engine_mysql/mysql_cancel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "mysql_test_server.hpp"

namespace cobble {
namespace {

using testing::must_run;

// Waits until the server shows `id` running a statement that starts with `prefix`.
bool wait_running(MysqlConnection& observer, uint32_t id, const std::string& prefix) {
  std::string sql =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + std::to_string(id) +
      " AND info LIKE '" + prefix + "%'";
  for (int i = 0; i < 500; ++i) {
    auto r = mysql_run(observer, sql);
    if (r && !r->rows.empty() && r->rows[0][0] == CellValue::integer(1)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Outcome {
  brem::Expected<QueryResult, std::string> result = QueryResult{};
  double seconds = 0;
};

// Runs `sql` on `conn` on a thread of its own, as the worker would.
std::thread run_on_thread(MysqlConnection& conn, std::string sql, Outcome& out) {
  return std::thread([&conn, sql, &out] {
    auto start = std::chrono::steady_clock::now();
    out.result = mysql_run(conn, sql);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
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
  EXPECT_EQ(out.result.error(),
            "MySqlError { ERROR 1317 (70100): Query execution was interrupted }");
  EXPECT_LT(out.seconds, 30.0);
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

  Outcome out;
  std::thread worker = run_on_thread(*conn, "SELECT SLEEP(1)", out);
  bool running = wait_running(*observer, token.connection_id, "SELECT SLEEP");
  token.cancel();
  worker.join();
  ASSERT_TRUE(running);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(out.result->rows[0][0], CellValue::integer(0));  // slept its full second
}

}  // namespace
}  // namespace cobble
