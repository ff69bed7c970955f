/*
 * Runs SQL through sqlite_run against an in-memory database and checks the QueryResult or the
 * error text that comes back. The fixture opens a fresh connection with three small tables for
 * each test, and ok and fail wrap sqlite_run for the two outcomes. Within one test the statements
 * share that database, so the order of cases can matter. The interrupt tests get a handle from the
 * connection and use it before, during and after a statement, and finally after the connection is
 * gone.
 */
#include "engine_sqlite/sqlite_run.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mman.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "engine_sqlite/sqlite_connection.hpp"

namespace cobble {
namespace {

// Counts far past anything a test waits for; only an interrupt ends it early.
constexpr const char* kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
    "SELECT count(*) FROM c";

class SqliteRunTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so ok and fail don't meet an empty conn_.
  // The parent table stays empty so that a child row with any non-null pid breaks the foreign key.
  void SetUp() override {
    auto c = open_sqlite_file(":memory:");
    ASSERT_TRUE(c) << c.error();
    conn_.emplace(std::move(*c));
    ok("CREATE TABLE t (a NOT NULL)");
    ok("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    ok("CREATE TABLE child (pid REFERENCES parent(id))");
  }

  // The message is built only when the expectation fails, so error() is not called on a success.
  // After a failure the caller gets a default result and the test goes on.
  QueryResult ok(std::string_view sql) {
    auto r = sqlite_run(*conn_, sql);
    EXPECT_TRUE(r) << sql << ": " << r.error();
    return r ? *r : QueryResult{};
  }
  // An unexpected success returns an empty string, which then also fails the caller's comparison
  // with the expected text.
  std::string fail(std::string_view sql) {
    auto r = sqlite_run(*conn_, sql);
    EXPECT_FALSE(r) << sql;
    return r ? std::string() : r.error();
  }

  std::optional<SqliteConnection> conn_;
};

TEST_F(SqliteRunTest, ErrorTexts) {
  // Offsets count from the start of the quoted text. After "SELECT 1;" the rest is " SELEC 2", so
  // the error sits at offset 1, while leading white space of the whole text is trimmed first and
  // gives offset 0. "?1, :name, ?1" needs 2 values because ?1 is reused and :name takes the next
  // number. The abs case overflows because 9223372036854775808 is one more than a signed 64-bit
  // integer holds.
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT 1; SELECT 2", "Multiple statements provided"},
      {"SELECT 1; ; SELECT 2", "Multiple statements provided"},
      {"DELETE FROM t; SELECT 2", "Multiple statements provided"},
      {"-- nothing", "bad parameter or other API misuse"},
      {"/* only a comment */ ;", "bad parameter or other API misuse"},
      {"SELECT ?", "Wrong number of parameters passed to query. Got 0, needed 1"},
      {"SELECT ?1, :name, ?1", "Wrong number of parameters passed to query. Got 0, needed 2"},
      {"INSERT INTO t VALUES (?), (?)",
       "Wrong number of parameters passed to query. Got 0, needed 2"},
      // Syntax errors name the text and the offset; errors after the first
      // statement quote only what follows it.
      {"SELEC 1", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
      {"SELECT nope()", "no such function: nope in SELECT nope() at offset 7"},
      {"SELECT 1; SELEC 2", "near \"SELEC\": syntax error in  SELEC 2 at offset 1"},
      {"\n  SELEC 1  \n", "near \"SELEC\": syntax error in SELEC 1 at offset 0"},
      {"SELECT 1 FROM", "incomplete input"},
      {"SELECT * FROM nope", "no such table: nope"},
      // Failures while stepping: with and without result columns.
      {"INSERT INTO t VALUES (NULL)", "NOT NULL constraint failed: t.a"},
      {"INSERT INTO child VALUES (99)", "FOREIGN KEY constraint failed"},
      {"SELECT abs(-9223372036854775808)", "integer overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(fail(c.sql), c.error) << c.sql;
}

TEST_F(SqliteRunTest, StatementShapes) {
  struct Case {
    const char* sql;
    bool returns_rows;
    // In these cases nullopt goes with statements that return rows, including INSERT with
    // RETURNING, although that one does add a row. Statements without a result carry a number,
    // even if it is 0.
    std::optional<uint64_t> affected;
    std::vector<std::string> columns;
    size_t rows;
  } cases[] = {
      {"SELECT 1;", true, std::nullopt, {"1"}, 1},
      {"SELECT 1; -- done", true, std::nullopt, {"1"}, 1},
      {"SELECT 1 ; ; /* fine */ ;", true, std::nullopt, {"1"}, 1},
      // Unicode white space around the text is trimmed (U+3000, U+00A0).
      {"\xE3\x80\x80SELECT 2 AS two\xC2\xA0\n", true, std::nullopt, {"two"}, 1},
      {"SELECT a FROM t WHERE 0", true, std::nullopt, {"a"}, 0},
      {"INSERT INTO t VALUES (1), (2), (3)", false, 3, {}, 0},
      {"UPDATE t SET a = a + 10 WHERE a > 1", false, 2, {}, 0},
      {"INSERT INTO t VALUES (4) RETURNING a, a * 2 AS twice",
       true,
       std::nullopt,
       {"a", "twice"},
       1},
      {"CREATE TABLE fresh (x)", false, 0, {}, 0},
  };
  // The order counts: the UPDATE affects 2 rows because the INSERT before it left 1, 2 and 3 in t,
  // and only 2 and 3 are above 1.
  for (const Case& c : cases) {
    QueryResult r = ok(c.sql);
    EXPECT_EQ(r.returns_rows, c.returns_rows) << c.sql;
    EXPECT_EQ(r.affected, c.affected) << c.sql;
    EXPECT_EQ(r.columns, c.columns) << c.sql;
    EXPECT_EQ(r.rows.size(), c.rows) << c.sql;
    EXPECT_FALSE(r.truncated) << c.sql;
    EXPECT_GE(r.elapsed_ms, 0.0) << c.sql;
  }
}

TEST_F(SqliteRunTest, BlankTextNeverReachesSqlite) {
  // Blank text succeeds with the empty result, unlike text holding just a comment, which is an
  // error. The last string ends in U+2003, so Unicode spaces count as blank too.
  for (const char* sql : {"", "   ", "\n\t \xE2\x80\x83"}) {
    EXPECT_EQ(ok(sql), QueryResult::empty()) << '"' << sql << '"';
  }
}

TEST_F(SqliteRunTest, AffectedCountsOnlyThisStatement) {
  ok("CREATE TABLE big (n)");
  ok("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500) "
     "INSERT INTO big SELECT x FROM c");
  // Each step builds on the one before. The UPDATE affects 0 rows because the DELETE emptied big,
  // and BEGIN and COMMIT must not repeat the 1 of the INSERT.
  struct Step {
    const char* sql;
    uint64_t affected;
  } steps[] = {
      {"DELETE FROM big", 500},
      // SQLite's own changes count still says 500 here.
      {"CREATE TABLE after_delete (x)", 0},
      {"UPDATE big SET n = 1", 0},
      {"DROP TABLE after_delete", 0},
      {"INSERT INTO big VALUES (1)", 1},
      {"BEGIN", 0},
      {"COMMIT", 0},
  };
  // affected is an optional, and an empty one does not equal 0, so the zero steps also prove that
  // a count was set.
  for (const Step& s : steps) EXPECT_EQ(ok(s.sql).affected, s.affected) << s.sql;
}

TEST_F(SqliteRunTest, CellsByStorageClass) {
  QueryResult r =
      ok("SELECT NULL, 42, -9223372036854775808, 1.5, 'h\xC3\xA9llo', X'010203', X'', "
         "CAST(X'41FF42' AS TEXT), CAST(X'C3' AS TEXT)");
  ASSERT_EQ(r.rows.size(), 1u);
  // Blobs are reported by length alone, and an empty blob is bytes(0), not null. The literal
  // before "B" is split because a hex escape would otherwise take the B as another digit.
  const Row want = {
      CellValue::null(),
      CellValue::integer(42),
      CellValue::integer(INT64_MIN),
      CellValue::real(1.5),
      CellValue::text("h\xC3\xA9llo"),
      CellValue::bytes(3),
      CellValue::bytes(0),
      CellValue::text("A\xEF\xBF\xBD"
                      "B"),  // the bad byte becomes U+FFFD
      CellValue::text("\xEF\xBF\xBD"),
  };
  EXPECT_EQ(r.rows[0], want);
}

TEST_F(SqliteRunTest, ColumnNames) {
  QueryResult r =
      ok("SELECT 1 AS \"we\"\"ird\", 2 AS \"\xFF\xFE\", 3 AS \"\xE2\x9C\x93\", a FROM t");
  // The two invalid bytes in the second name become a single "?", whereas a bad byte in cell text
  // becomes U+FFFD. The names are present although t has no rows.
  EXPECT_EQ(r.columns, (std::vector<std::string>{"we\"ird", "?", "\xE2\x9C\x93", "a"}));
}

TEST_F(SqliteRunTest, LongTextIsCutWithMarker) {
  // Each zero byte becomes two hex digits, so the first text has 20000 bytes and is cut to 16384.
  // In the second, the limit falls one byte into the three-byte euro sign, so the cut moves back
  // to 16383.
  QueryResult r = ok("SELECT hex(zeroblob(10000)), 'abc' || hex(zeroblob(8190)) || '\xE2\x82\xAC'");
  ASSERT_EQ(r.rows.size(), 1u);
  const std::string& plain = *r.rows[0][0].as_text();
  EXPECT_EQ(plain, std::string(16384, '0') + std::string(kTruncationMarker));
  // 16383 bytes of text + the euro sign: exactly 16386 bytes, so the sign is cut whole.
  const std::string& multi = *r.rows[0][1].as_text();
  EXPECT_EQ(multi, "abc" + std::string(16380, '0') + std::string(kTruncationMarker));
}

// Opens a query with a table c whose column x runs from 1 to n. The trailing space lets the caller
// append its SELECT directly.
std::string count_to(int n) {
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
         std::to_string(n) + ") ";
}

TEST_F(SqliteRunTest, ResultLimits) {
  // One row more than the cell budget allows, since 200 * 500 = 100000, so the limit takes effect
  // well before the 1000-row one.
  std::string wide = count_to(501) + "SELECT x AS c0";
  for (int i = 1; i < 200; ++i) wide += ", x AS c" + std::to_string(i);
  wide += " FROM c";
  struct Case {
    std::string sql;
    size_t rows;
    bool truncated;
  } cases[] = {
      {count_to(1000) + "SELECT x FROM c", 1000, false},
      {count_to(1001) + "SELECT x FROM c", 1000, true},
      // 200 columns: 500 rows fill the 100000-cell budget.
      {wide, 500, true},
      // 16000-byte texts: 524 of them fit 8 MiB, the 525th does not.
      {count_to(600) + "SELECT substr(hex(zeroblob(8000)), 1, 16000) FROM c", 524, true},
      // A cut text costs its kept bytes with the marker: 16399 each.
      {count_to(600) + "SELECT hex(zeroblob(10000)) FROM c", 511, true},
      {count_to(524) + "SELECT substr(hex(zeroblob(8000)), 1, 16000) FROM c", 524, false},
  };
  // truncated means that a row was left out, not that a limit was reached: exactly 1000 rows, or
  // 524 texts, stay false. The byte budget is 8388608: 524 * 16000 = 8384000 fits and 525 * 16000
  // = 8400000 does not. With the marker, 511 * 16399 = 8379889 fits and 512 * 16399 = 8396288 does
  // not.
  for (const Case& c : cases) {
    QueryResult r = ok(c.sql);
    EXPECT_EQ(r.rows.size(), c.rows) << c.sql.substr(0, 120);
    EXPECT_EQ(r.truncated, c.truncated) << c.sql.substr(0, 120);
  }
  QueryResult wide_result = ok(wide);
  EXPECT_EQ(wide_result.columns.size(), 200u);
  // The last cell of the last row is 500, so the kept rows are the first ones and the final row is
  // complete.
  EXPECT_EQ(wide_result.rows.back().back(), CellValue::integer(500));
}

TEST_F(SqliteRunTest, RefusesTextsTooLongForSqlite) {
  // 2^31 - 1 bytes, mapped lazily: only the two pages trimming looks at are touched.
  const size_t n = 2147483647;
  void* p =
      mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  char* text = static_cast<char*>(p);
  // A non-blank character at each end stops the trimming at once, so it doesn't walk through
  // gigabytes of zero bytes.
  text[0] = 'S';
  text[n - 1] = ';';
  std::string err = fail(std::string_view(text, n));
  // The error is an std::string of its own, so it can be checked after the mapping is released.
  munmap(p, n);
  EXPECT_EQ(err, "Error code 18: String or BLOB exceeds size limit");
}

TEST_F(SqliteRunTest, InterruptFromAnotherThreadStopsTheStatement) {
  std::atomic<bool> done{false};
  auto handle = conn_->interrupt_handle();
  // The interrupt is repeated because an unarmed one that arrives before the statement starts has
  // no effect. A single call could miss and leave the query running.
  std::thread stopper([&] {
    while (!done.load()) {
      handle->interrupt();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::string err = fail(kEndless);
  done.store(true);
  // Joining before the next statement matters: a late interrupt from the thread could otherwise
  // stop SELECT 7.
  stopper.join();
  EXPECT_EQ(err, "interrupted");
  // The connection stays usable.
  EXPECT_EQ(ok("SELECT 7").rows[0][0], CellValue::integer(7));
}

TEST_F(SqliteRunTest, ArmedInterruptBeforeTheStatementStartsIsKept) {
  auto handle = conn_->interrupt_handle();
  // Arming makes the handle remember an interrupt that comes before the statement, so the endless
  // query ends as interrupted instead of running.
  handle->arm();
  handle->interrupt();  // lands before SQLite runs anything
  EXPECT_EQ(fail(kEndless), "interrupted");
  handle->disarm();
  // Unarmed, an interrupt with nothing running has no effect on what comes next.
  handle->interrupt();
  EXPECT_EQ(ok("SELECT 7").rows[0][0], CellValue::integer(7));
}

TEST(SqliteInterruptHandle, OutlivesItsConnection) {
  auto c = open_sqlite_file(":memory:");
  ASSERT_TRUE(c);
  auto handle = c->interrupt_handle();
  { SqliteConnection gone = std::move(*c); }
  // Moving the connection into a scoped variable closed it at the end of that scope, while the
  // handle lives on separately.
  handle->interrupt();  // the connection is closed: nothing to do, nothing touched
  handle->arm();
  handle->interrupt();
  // Even an armed handle records no request once its connection is closed.
  EXPECT_FALSE(handle->stop_requested());
}

}  // namespace
}  // namespace cobble
