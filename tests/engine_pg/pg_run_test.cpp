// Running statements against the real server: results, limits, failure texts.
#include <gtest/gtest.h>

#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;
using namespace std::string_view_literals;

class PgRun : public pgtest::ScratchDatabaseTest {
 protected:
  std::string run_error(std::string_view sql) {
    auto r = pg_run(conn_, sql);
    EXPECT_FALSE(r) << sql;
    return r ? "<succeeded>" : r.error();
  }
};

TEST(PgRunOffline, BlankSqlNeedsNoServer) {
  PgConnection none;  // never connected: any exchange would fail
  for (const char* blank : {"", "   ", "\n\t ", "\xE2\x80\x83"}) {
    auto r = pg_run(none, blank);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, QueryResult::empty());
  }
}

TEST_F(PgRun, PreparationFailuresCarryThePiece) {
  const std::string piece(kPgOneStatement);
  EXPECT_EQ(run_error("SELECT 1; SELECT 2"),
            piece + "db error: ERROR: cannot insert multiple commands into a prepared statement");
  EXPECT_EQ(run_error("SELEC 1"), piece + "db error: ERROR: syntax error at or near \"SELEC\"");
  EXPECT_EQ(run_error("SELECT * FROM nope"),
            piece + "db error: ERROR: relation \"nope\" does not exist");
  EXPECT_EQ(run_error("SELECT 1\0; DROP TABLE x"sv), piece + "SQL text contains a NUL character");
  // The connection is still usable after each of them.
  EXPECT_EQ(must(conn_, "SELECT 1").rows.size(), 1u);
}

TEST_F(PgRun, ParametersAreRefusedAfterPreparing) {
  must(conn_, "CREATE TABLE p (id int)");
  EXPECT_EQ(run_error("SELECT * FROM p WHERE id = $1"), "expected 1 parameters but got 0");
  EXPECT_EQ(run_error("DELETE FROM p WHERE id = $1 OR id = $2"), "expected 2 parameters but got 0");
}

TEST_F(PgRun, StatementsWithoutRowsReportTheirCount) {
  QueryResult created = must(conn_, "  CREATE TABLE t (id int PRIMARY KEY, v text)\n");
  EXPECT_EQ(created.affected, 0u);
  EXPECT_FALSE(created.returns_rows);
  EXPECT_EQ(must(conn_, "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')").affected,
            4u);
  QueryResult updated = must(conn_, "UPDATE t SET v = 'x' WHERE id <= 3");
  EXPECT_EQ(updated.affected, 3u);
  EXPECT_FALSE(updated.returns_rows);
  EXPECT_TRUE(updated.columns.empty());
  EXPECT_GT(updated.elapsed_ms, 0.0);
  EXPECT_EQ(must(conn_, "SET search_path = public").affected, 0u);
  // A SELECT without columns has no result columns either: its count is the row count.
  EXPECT_EQ(must(conn_, "SELECT FROM t").affected, 4u);
}

TEST_F(PgRun, ReturningGivesRowsAndNoCount) {
  must(conn_, "CREATE TABLE t (id serial, v text)");
  QueryResult r = must(conn_, "INSERT INTO t (v) VALUES ('a'), ('b') RETURNING id, v");
  EXPECT_TRUE(r.returns_rows);
  EXPECT_FALSE(r.affected);
  EXPECT_EQ(r.columns, (std::vector<std::string>{"id", "v"}));
  EXPECT_EQ(r.rows, (std::vector<Row>{{CellValue::integer(1), CellValue::text("a")},
                                      {CellValue::integer(2), CellValue::text("b")}}));
  // The server names unnamed expressions itself.
  EXPECT_EQ(must(conn_, "SELECT 1, 2 AS two, now() IS NOT NULL").columns,
            (std::vector<std::string>{"?column?", "two", "?column?"}));
  EXPECT_TRUE(must(conn_, "SELECT 1 WHERE false").returns_rows);
}

TEST_F(PgRun, RowLimitAndDraining) {
  QueryResult exact = must(conn_, "SELECT g FROM generate_series(1, 1000) g");
  EXPECT_EQ(exact.rows.size(), 1000u);
  EXPECT_FALSE(exact.truncated);
  QueryResult over = must(conn_, "SELECT g FROM generate_series(1, 1001) g");
  EXPECT_EQ(over.rows.size(), 1000u);
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.rows.back(), Row{CellValue::integer(1000)});
  // Rows past the limit were drained: the connection answers the next statement.
  must(conn_, "SELECT g FROM generate_series(1, 50000) g");
  EXPECT_EQ(must(conn_, "SELECT 'next'").rows.at(0), Row{CellValue::text("next")});
}

TEST_F(PgRun, ByteAndCellBudgets) {
  // Each cell is cut to 16384 bytes plus the 15-byte marker: 511 of them fit in 8 MiB.
  QueryResult bytes = must(conn_, "SELECT repeat('x', 20000) FROM generate_series(1, 600)");
  EXPECT_EQ(bytes.rows.size(), 8388608u / 16399u);
  EXPECT_TRUE(bytes.truncated);
  std::string wide = "SELECT g";
  for (int i = 1; i < 200; ++i) wide += ", g";
  QueryResult cells = must(conn_, wide + " FROM generate_series(1, 501) g");
  EXPECT_EQ(cells.rows.size(), 500u);
  EXPECT_TRUE(cells.truncated);
}

TEST_F(PgRun, FailuresWhileStreamingReturnNoRows) {
  EXPECT_EQ(run_error("SELECT 1 / (g - 500) FROM generate_series(1, 1000) g"),
            "db error: ERROR: division by zero");
  // Also past the row limit: the server failed the statement, which must not read as a
  // success. Here the INSERT is rolled back whole.
  must(conn_, "CREATE TABLE u (id int UNIQUE)");
  EXPECT_EQ(run_error("INSERT INTO u SELECT CASE WHEN g = 1500 THEN 1 ELSE g END "
                      "FROM generate_series(1, 2000) g RETURNING id"),
            "db error: ERROR: duplicate key value violates unique constraint \"u_id_key\"");
  EXPECT_EQ(must(conn_, "SELECT count(*) FROM u").rows.at(0), Row{CellValue::integer(0)});
}

TEST_F(PgRun, CopyIsEndedAndTheConnectionStaysUsable) {
  must(conn_, "CREATE TABLE c (id int)");
  EXPECT_EQ(run_error("COPY c FROM STDIN"), "COPY statements are not supported");
  EXPECT_EQ(run_error("COPY (SELECT g FROM generate_series(1, 100000) g) TO STDOUT"),
            "COPY statements are not supported");
  EXPECT_EQ(must(conn_, "SELECT count(*) FROM c").rows.at(0), Row{CellValue::integer(0)});
  // Reading COPY output to its end leaves the user's transaction as it was.
  must(conn_, "BEGIN");
  must(conn_, "INSERT INTO c VALUES (1)");
  EXPECT_FALSE(pg_run(conn_, "COPY c TO STDOUT"));
  must(conn_, "COMMIT");
  EXPECT_EQ(must(conn_, "SELECT count(*) FROM c").rows.at(0), Row{CellValue::integer(1)});
}

TEST_F(PgRun, ServerNoticesAreNotPrinted) {
  testing::internal::CaptureStderr();
  must(conn_, "DROP TABLE IF EXISTS no_such_table");
  must(conn_, "DO $$ BEGIN RAISE NOTICE 'secret value'; END $$");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PgRun, SessionStateLivesOnTheServer) {
  must(conn_, "CREATE TEMP TABLE tmp (v int)");
  must(conn_, "BEGIN");
  must(conn_, "INSERT INTO tmp VALUES (1)");
  must(conn_, "ROLLBACK");
  EXPECT_EQ(must(conn_, "SELECT count(*) FROM tmp").rows.at(0), Row{CellValue::integer(0)});
  // Inside a failed transaction only its end is accepted.
  must(conn_, "BEGIN");
  EXPECT_FALSE(pg_run(conn_, "SELECT 1 / 0"));
  EXPECT_EQ(run_error("SELECT 1"),
            std::string(kPgOneStatement) +
                "db error: ERROR: current transaction is aborted, commands ignored until end of "
                "transaction block");
  must(conn_, "ROLLBACK");
  must(conn_, "SELECT 1");
}

TEST_F(PgRun, ClosedConnectionFailsEveryLaterCall) {
  auto server = pgtest::server_config();
  PgConnection admin = pgtest::connect_or_fail(*server);
  // Waits until the backend is gone, so its farewell message is waiting on the socket.
  must(admin, "SELECT pg_terminate_backend(" + std::to_string(conn_.backend_pid()) + ", 5000)");
  const std::string piece(kPgOneStatement);
  EXPECT_EQ(run_error("SELECT 1"),
            piece + "db error: FATAL: terminating connection due to administrator command");
  EXPECT_EQ(run_error("SELECT 1"), piece + "connection closed");
  auto catalog = pg_load_catalog(conn_);
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error(), "connection closed");
}

}  // namespace
}  // namespace cobble
