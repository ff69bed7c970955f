// Running statements against the server: kinds of statements, values, limits,
// several statements in one text, and a table far larger than a result.
#include "engine_mysql/mysql_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/mysql_test_server.hpp"

namespace cobble {
namespace {

using testing::must_run;

// GoogleTest builds a new fixture object for each TEST_F, so no test sees another's tables. The
// scratch database and the connection are optionals because their configuration is known only in
// SetUp, and they stay empty when the test is skipped.
class MysqlRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = testing::mysql_test_config();
    // Skipping returns from SetUp and keeps the test body from running, so conn() and run() are
    // not reached with an empty conn_. A fatal failure below has the same effect.
    if (!config) GTEST_SKIP() << "COBBLE_TEST_MYSQL_HOST is not set; no server";
    db_.emplace(*config);
    auto c = db_->connect();
    ASSERT_TRUE(c) << c.error();
    conn_.emplace(std::move(*c));
  }
  MysqlConnection& conn() { return *conn_; }
  QueryResult run(std::string_view sql) { return must_run(*conn_, sql); }
  // For statements that must fail. ASSERT_FALSE would not compile in a function that returns a
  // value, so an unexpected success is recorded and an empty string returned, since there is no
  // error to read then.
  std::string fail(std::string_view sql) {
    auto r = mysql_run(*conn_, sql);
    EXPECT_FALSE(r) << sql;
    return r ? std::string() : r.error();
  }

  std::optional<testing::ScratchDatabase> db_;
  // Declared after db_ and therefore destroyed first: the connection is gone before the scratch
  // database object is torn down.
  std::optional<MysqlConnection> conn_;
};

TEST_F(MysqlRun, StatementKinds) {
  // Text of nothing but white space is a successful run with the empty result, not an error.
  EXPECT_EQ(run("  \n\t "), QueryResult::empty());

  QueryResult create = run(" CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)) ");
  EXPECT_EQ(create.affected, 0u);
  EXPECT_FALSE(create.returns_rows);
  EXPECT_TRUE(create.columns.empty());

  EXPECT_EQ(run("INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')").affected, 3u);
  // Both matched rows really change value, so 2 is right whether the server counts rows matched or
  // rows changed.
  QueryResult update = run("UPDATE t SET v = 'z' WHERE id >= 2");
  EXPECT_EQ(update.affected, 2u);
  EXPECT_GE(update.elapsed_ms, 0.0);

  QueryResult none = run("SELECT id, v AS `caf\xC3\xA9` FROM t WHERE id > 10");
  // A SELECT that matches nothing still returns rows in kind, with its column names. This flag,
  // not an empty row list, tells it from the CREATE above, which has neither.
  EXPECT_TRUE(none.returns_rows);
  EXPECT_FALSE(none.affected);
  EXPECT_EQ(none.columns, (std::vector<std::string>{"id", "caf\xC3\xA9"}));
  EXPECT_TRUE(none.rows.empty());
  EXPECT_FALSE(none.truncated);
}

TEST_F(MysqlRun, ValuesOfEachType) {
  // raw and txt share one type on purpose: their contents decide between a byte count and text.
  run("CREATE TABLE v (flag TINYINT(1), big BIGINT UNSIGNED, price DECIMAL(6,2), d DOUBLE, "
      "f FLOAT, raw VARBINARY(8), txt VARBINARY(8), s VARCHAR(10), y YEAR, day DATE, "
      "at DATETIME(6), span TIME, bits BIT(8), nothing INT)");
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so it is expected
  // back as text. X'FFFE' is not UTF-8 and becomes a count of 2 bytes. b'01000001' is 64 + 1 = 65
  // and must not turn into the letter A. -2.5 has an exact FLOAT form, so widening it to double
  // changes nothing.
  run("INSERT INTO v VALUES (1, 18446744073709551615, 12.50, 1e300, -2.5, X'FFFE', 'ok', "
      "'\xC3\xA9t\xC3\xA9', 2024, '2024-03-09', '2024-03-09 07:05:00.000250', '-838:59:59', "
      "b'01000001', NULL)");
  QueryResult r = run("SELECT * FROM v");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0], (Row{
                           CellValue::integer(1),
                           CellValue::text("18446744073709551615"),
                           CellValue::text("12.50"),
                           CellValue::real(1e300),
                           CellValue::real(-2.5),
                           CellValue::bytes(2),
                           CellValue::text("ok"),
                           CellValue::text("\xC3\xA9t\xC3\xA9"),
                           CellValue::integer(2024),
                           CellValue::text("2024-03-09"),
                           CellValue::text("2024-03-09 07:05:00.000250"),
                           CellValue::text("-838:59:59"),
                           CellValue::integer(65),
                           CellValue::null(),
                       }));
}

TEST_F(MysqlRun, BitColumnsReadAsTheirNumbers) {
  run("CREATE TABLE b (id INT PRIMARY KEY, one BIT(1), twelve BIT(12), full64 BIT(64))");
  // b'101010101010' is 2048 + 512 + 128 + 32 + 8 + 2 = 2730, and twelve ones make 4095. b'1' << 63
  // is 9223372036854775808, one more than the largest signed 64-bit integer, so that cell switches
  // to text. The NULL has to stay null and not become 0.
  run("INSERT INTO b VALUES (1, b'0', b'101010101010', 0), (2, b'1', 0, b'1' << 63), "
      "(3, NULL, b'111111111111', 18446744073709551615)");
  QueryResult r = run("SELECT one, twelve, full64 FROM b ORDER BY id");
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0],
            (Row{CellValue::integer(0), CellValue::integer(2730), CellValue::integer(0)}));
  EXPECT_EQ(r.rows[1], (Row{CellValue::integer(1), CellValue::integer(0),
                            CellValue::text("9223372036854775808")}));
  EXPECT_EQ(r.rows[2], (Row{CellValue::null(), CellValue::integer(4095),
                            CellValue::text("18446744073709551615")}));
}

// Two limits can cut a result: a number of rows and a total size. Exactly 1000 rows are not marked
// truncated; it takes a row 1001 to set the flag. In the last case 8 MiB is 8388608 bytes, exactly
// 512 times 16384, so whatever is counted beyond a row's 16384 bytes leaves room for only 511
// rows. The seq_1_to_N tables come from MariaDB's SEQUENCE engine and need no setup.
TEST_F(MysqlRun, RowLimitAndBudget) {
  struct Case {
    const char* sql;
    size_t rows;
    bool truncated;
  } cases[] = {
      {"SELECT seq FROM seq_1_to_1000", 1000, false},
      {"SELECT seq FROM seq_1_to_1001", 1000, true},
      // Each cell is cut to 16384 bytes plus the marker; 511 of them fit in 8 MiB.
      {"SELECT seq, REPEAT('x', 20000) FROM seq_1_to_600", 511, true},
  };
  for (const Case& c : cases) {
    QueryResult r = run(c.sql);
    EXPECT_EQ(r.rows.size(), c.rows) << c.sql;
    EXPECT_EQ(r.truncated, c.truncated) << c.sql;
  }
  QueryResult wide = run("SELECT REPEAT('x', 20000)");
  // The marker is added on top of the limit, so a cut cell is longer than kMaxCellTextBytes.
  EXPECT_EQ(wide.rows[0][0].as_text()->size(), kMaxCellTextBytes + kTruncationMarker.size());
  EXPECT_EQ(run("SELECT 7").rows[0][0], CellValue::integer(7));  // nothing was left unread
}

TEST_F(MysqlRun, FailureWhileRowsArrive) {
  // The server sends 499 (or 1499) rows, then an error. Short of the limit the
  // error fails the statement; once 1000 rows are kept it only means "more".
  const char* at_500 =
      "SELECT seq, IF(seq = 500, (SELECT 1 UNION SELECT 2), seq) FROM seq_1_to_2000";
  // The subquery is evaluated only for row 500, so the error comes after good rows were received.
  // Those 499 rows are dropped: the caller gets the error and no partial result.
  EXPECT_EQ(fail(at_500), "MySqlError { ERROR 1242 (21000): Subquery returns more than 1 row }");
  QueryResult cut =
      run("SELECT seq, IF(seq = 1500, (SELECT 1 UNION SELECT 2), seq) FROM seq_1_to_2000");
  EXPECT_EQ(cut.rows.size(), 1000u);
  EXPECT_TRUE(cut.truncated);
  // An error in the middle of a result must leave the connection in step, or this statement would
  // fail or get the wrong answer.
  EXPECT_EQ(run("SELECT 7").rows[0][0], CellValue::integer(7));
}

TEST_F(MysqlRun, SeveralStatementsInOneText) {
  run("CREATE TABLE m (a INT)");
  // Only the first result set is reported.
  QueryResult first = run("SELECT 1 AS one; SELECT 2 AS two, 3; INSERT INTO m VALUES (9)");
  // The second SELECT has two columns, so mixing up the result sets would show here. The INSERT
  // behind it still runs; its 9 turns up in the last check of this test.
  EXPECT_EQ(first.columns, (std::vector<std::string>{"one"}));
  EXPECT_EQ(first.rows, (std::vector<Row>{{CellValue::integer(1)}}));
  // The count of the leading INSERT is kept, though a statement with rows follows it.
  EXPECT_EQ(run("INSERT INTO m VALUES (1),(2); SELECT 5").affected, 2u);

  // A later statement that fails fails the run, after what ran before it.
  EXPECT_EQ(fail("INSERT INTO m VALUES (3); SELECT nope FROM m; INSERT INTO m VALUES (4)"),
            "MySqlError { ERROR 1054 (42S22): Unknown column 'nope' in 'SELECT' }");
  // The first result is larger than the 1000-row limit, so its surplus rows have to be read past
  // before the second statement's error can be seen.
  EXPECT_EQ(fail("SELECT seq FROM seq_1_to_5000; SELECT * FROM absent"),
            "MySqlError { ERROR 1146 (42S02): Table '" + db_->name + ".absent' doesn't exist }");
  // 9, then 1 and 2, come from the runs that succeeded. 3 was inserted ahead of the failing SELECT
  // and is not rolled back, while 4 is absent because the server stops a multi-statement text at
  // the first error.
  EXPECT_EQ(run("SELECT a FROM m ORDER BY a").rows, (std::vector<Row>{{CellValue::integer(1)},
                                                                      {CellValue::integer(2)},
                                                                      {CellValue::integer(3)},
                                                                      {CellValue::integer(9)}}));
}

TEST_F(MysqlRun, ErrorsLeaveTheConnectionUsable) {
  std::string e = fail("SELEC 1");
  // Only the start is compared, since the rest of a syntax message quotes the statement and its
  // wording depends on the server.
  EXPECT_TRUE(
      e.starts_with("MySqlError { ERROR 1064 (42000): You have an error in your SQL syntax"))
      << e;
  EXPECT_EQ(fail("SELECT * FROM absent"),
            "MySqlError { ERROR 1146 (42S02): Table '" + db_->name + ".absent' doesn't exist }");
  EXPECT_EQ(run("SELECT 'still here'").rows[0][0], CellValue::text("still here"));
}

// A field of /proc/self/status in KiB: VmRSS (resident now) or VmHWM (the peak).
uint64_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // A line looks like "VmRSS:     5120 kB". Requiring the colon right after the name rules out
  // longer names with the same start, and stoull skips the blanks and stops at the unit, giving
  // 5120.
  while (std::getline(status, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1));
  ADD_FAILURE() << field << " missing from /proc/self/status";
  return 0;
}

TEST_F(MysqlRun, MillionRowTableStreamsInBoundedMemory) {
  run("CREATE TABLE big (id INT PRIMARY KEY) ENGINE=InnoDB");
  // The rows are generated inside the server, so filling the table sends none of them through this
  // process.
  run("INSERT INTO big SELECT seq FROM seq_1_to_1000000");
  // Read after the table is filled, so the SELECT is the work being measured.
  uint64_t before = status_kib("VmRSS");
  // About 100 MB go over the wire; holding them at any moment would raise the
  // process's peak, even if it were all freed before returning.
  QueryResult r = run("SELECT id, REPEAT('r', 100) AS pad FROM big ORDER BY id");
  uint64_t peak = status_kib("VmHWM");
  // The values are unsigned, so the min() turns a peak that reads below the starting value into 0
  // and not into a huge number. With 30000 before and a peak of 42000 the growth is 12000 KiB.
  // VmHWM covers the whole life of the process, so a high peak from earlier work adds to the
  // figure.
  uint64_t growth = peak - std::min(peak, before);
  RecordProperty("resident_growth_kib", std::to_string(growth));
  ASSERT_EQ(r.rows.size(), 1000u);
  EXPECT_TRUE(r.truncated);
  // Ids start at 1 and the query is ordered, so a last id of 1000 proves that the first 1000 rows
  // were kept, without gaps.
  EXPECT_EQ(r.rows.back()[0], CellValue::integer(1000));
  // 20 MiB is about a fifth of what crosses the wire, enough for buffers and the kept rows but not
  // for the whole result.
  EXPECT_LT(growth, 20u * 1024) << before << " KiB resident before, peak " << peak << " KiB";
  // The rest of the result was read: the next statement runs at once.
  EXPECT_EQ(run("SELECT COUNT(*) FROM big").rows[0][0], CellValue::integer(1000000));
}

}  // namespace
}  // namespace cobble
