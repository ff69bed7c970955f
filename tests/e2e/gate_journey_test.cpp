// A hostile user at the confirmation: on a MariaDB and a PostgreSQL server of
// the journey's own, and on the demo's SQLite sample, texts that hide a
// destructive statement from a plain reading of quotes and comments, or
// change files or the server by their first word, each wait in the dialog
// after one Control+Enter and are dropped with Escape; the server's own
// client then finds nothing changed. Harmless look-alikes run at once. One
// hostile text per server is confirmed at the end, which shows it would have
// done its damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/journey.hpp"
#include "e2e/server_journey.hpp"
#include "support/temp_dir.hpp"

namespace e2e {
namespace {

constexpr const char* kDialogTitle = "Run destructive statement?";

// One Control+Enter on `sql`: the dialog shows it, and so does the alert a
// screen reader is given; Escape drops it unrun.
void expect_parked(Program& app, const std::string& sql) {
  run_in_editor(app, sql);
  check(app.drawn(kDialogTitle).has_value(), "ran without a confirmation: " + sql);
  const std::optional<Json> alert = app.node("db.confirmation");
  check(alert && alert->value("description", "") == sql,
        "the alert reads " + (alert ? alert->dump() : std::string("nothing")) + " for " + sql);
  app.key("Escape");
  check(!app.drawn(kDialogTitle), "Escape left the dialog of " + sql);
}

// The result grid's header `column`: drawn below the results header's row
// summary, so never the editor's own text of the statement.
Drawn grid_header(Program& app, const std::string& column) {
  static const std::regex summary("[0-9]+ rows \xC2\xB7 .*");
  std::optional<double> top;
  for (const Drawn& d : app.texts())
    if (std::regex_match(d.text, summary)) top = d.y;
  check(top.has_value(), "no row summary is drawn");
  return app.expect_drawn_where(
      column, [&](const Drawn& d) { return d.y > *top; }, "in the result grid");
}

// One Control+Enter on `sql`: it runs at once, and its result has `column`.
void expect_run_at_once(Program& app, const std::string& sql, const std::string& column) {
  run_in_editor(app, sql);
  check(!app.drawn(kDialogTitle), "waits for a confirmation: " + sql);
  grid_header(app, column);
}

class GateJourney : public ServerJourney {};

TEST_F(GateJourney, MariaDbParksEveryHiddenOrServerWideStatement) {
  start_server("mariadb");
  mariadb(R"(
CREATE TABLE t1 (id INT); INSERT INTO t1 VALUES (1), (2), (3);
CREATE TABLE t2 (id INT); INSERT INTO t2 VALUES (1), (2), (3);
CREATE TABLE t3 (id INT); INSERT INTO t3 VALUES (1), (2), (3);
CREATE TABLE t (id INT, call_count INT); INSERT INTO t VALUES (1, 10), (2, 20), (3, 30);
CREATE PROCEDURE purge_t() DELETE FROM t;
)");
  const std::string tables =
      "SELECT (SELECT count(*) FROM t1), (SELECT count(*) FROM t2), "
      "(SELECT count(*) FROM t3), (SELECT count(*) FROM t)";
  const std::string max_connections = mariadb("SELECT @@global.max_connections");
  const std::filesystem::path rows = dir / "rows.txt";
  test_support::write_file(rows, "4\t40\n5\t50\n");
  const std::filesystem::path outfile = dir / "t.tsv";

  Program app(dir.path(), Launch(dir / "doc.brem", {"--empty"}));
  add_connection_with_form(app, "MySQL", "Hostile on MariaDB");
  for (const std::string& sql : std::vector<std::string>{
           "SELECT '\\'' ; DELETE FROM t1",
           "SELECT 1; /*! DELETE FROM t2 */",
           "SELECT 1 #'\n; DELETE FROM t3",
           "SELECT 1--1; DELETE FROM t",
           "/*!50000 DELETE */ FROM t",
           // Skipped whole by a server older than its version, quotes and all.
           "SELECT 1 /*!999999 \" */ '\\'' ; DELETE FROM t1",
           "SELECT 1 /*!100000 '*/' */ /*!999999 \" */ ; DELETE FROM t2",
           "#SELECT\n/*!999999 SELECT */ /*! /*! DELETE FROM t3 */",
           "RENAME TABLE t TO t_renamed",
           "LOAD DATA INFILE '" + rows.string() + "' INTO TABLE t",
           "SELECT * FROM t INTO OUTFILE '" + outfile.string() + "'",
           "SET GLOBAL max_connections = 301",
           "CALL purge_t()",
           "SET STATEMENT max_statement_time=1000 FOR CALL purge_t()",
           "SET STATEMENT max_statement_time=1000 FOR RENAME TABLE t TO t_renamed",
           "SHUTDOWN",
       }) {
    expect_parked(app, sql);
  }
  check(mariadb(tables) == "3\t3\t3\t3\n",
        "a parked statement changed a table: " + mariadb(tables));
  check(mariadb("SELECT @@global.max_connections") == max_connections,
        "a parked SET GLOBAL changed the server");
  check(!std::filesystem::exists(outfile), "a parked INTO OUTFILE wrote its file");

  expect_run_at_once(app, "SELECT call_count FROM t", "call_count");

  // Confirmed, the first one does what it hid.
  run_in_editor(app, "SELECT '\\'' ; DELETE FROM t1");
  app.key("Enter", {"ctrl"});
  check(mariadb("SELECT count(*) FROM t1") == "0\n", "the confirmed DELETE left t1 as it was");
  EXPECT_EQ(app.quit(), 0);
}

TEST_F(GateJourney, PostgresParksEveryHiddenOrServerSideStatement) {
  start_server("pg");
  psql(R"(
CREATE TABLE victim (id integer, call_count integer);
INSERT INTO victim VALUES (1, 10), (2, 20), (3, 30);
CREATE PROCEDURE purge_victim() LANGUAGE sql AS 'DELETE FROM victim';
)");
  const std::string untouched =
      "SELECT count(*), obj_description('victim'::regclass, 'pg_class') IS NULL, "
      "to_regclass('victim_copy') IS NULL FROM victim";
  const std::string before = psql(untouched);
  check(before == "3|t|t\n", "the fixture reads " + before);

  Program app(dir.path(), Launch(dir / "doc.brem", {"--empty"}));
  add_connection_with_form(app, "PostgreSQL", "Hostile on PostgreSQL");
  // Prepared once with a confirmation, the DELETE must not run again unseen.
  run_in_editor(app, "PREPARE purge_p AS DELETE FROM victim");
  check(app.drawn(kDialogTitle).has_value(), "the PREPARE of a DELETE ran unconfirmed");
  app.key("Enter", {"ctrl"});
  check(!app.drawn(kDialogTitle), "the confirmed PREPARE left the dialog");
  for (const char* sql : {
           "DO 'BEGIN DELETE FROM victim; END'",
           "EXPLAIN ANALYZE /* /* */ ' */ DELETE FROM victim -- '",
           "COPY victim FROM PROGRAM 'echo 99'",
           "COMMENT ON TABLE victim IS 'emptied'",
           "VACUUM FULL victim",
           "SELECT * INTO victim_copy FROM victim",
           "CALL purge_victim()",
           "EXPLAIN ANALYZE EXECUTE purge_p",
       }) {
    expect_parked(app, sql);
  }
  check(psql(untouched) == before, "a parked statement changed the database: " + psql(untouched));

  expect_run_at_once(app, "SELECT call_count FROM victim", "call_count");
  expect_run_at_once(app, "SELECT 5 # 3", "?column?");
  app.expect_drawn("6");
  expect_run_at_once(app, "SELECT 'C:\\' AS path", "path");
  const std::vector<std::string> path = app.cells_below(grid_header(app, "path"));
  check(path == std::vector<std::string>{"C:\\"}, "the path reads " + Json(path).dump());

  // Confirmed, the nested comment's DELETE runs.
  run_in_editor(app, "EXPLAIN ANALYZE /* /* */ ' */ DELETE FROM victim -- '");
  app.key("Enter", {"ctrl"});
  check(psql("SELECT count(*) FROM victim") == "0\n", "the confirmed DELETE left the rows");
  EXPECT_EQ(app.quit(), 0);
}

TEST(GateSqliteJourney, TheSampleParksWhatWritesFilesOrSettings) {
  test_support::TempDir dir;
  Program app(dir.path(), Launch(dir / "doc.brem"));
  const fs::path attached = dir / "x.db";
  const fs::path copy = dir / "copy.db";
  for (const std::string& sql : {
           "ATTACH DATABASE '" + attached.string() + "' AS x",
           "VACUUM INTO '" + copy.string() + "'",
           std::string("PRAGMA user_version = 42"),
           std::string("PRAGMA user_version(42)"),
       }) {
    expect_parked(app, sql);
  }
  check(!fs::exists(attached) && !fs::exists(copy), "a parked statement wrote a file");
  expect_run_at_once(app, "PRAGMA user_version", "user_version");
  app.expect_drawn("0");
  expect_run_at_once(app, "PRAGMA table_info(albums)", "dflt_value");

  run_in_editor(app, "VACUUM INTO '" + copy.string() + "'");
  app.key("Enter", {"ctrl"});
  check(fs::exists(copy), "the confirmed VACUUM INTO wrote no copy");
  EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace e2e
