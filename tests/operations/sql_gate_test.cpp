// The destructive-statement gate on the texts a user types, and running SQL
// without an open connection.
#include "operations/sql_gate.hpp"

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "doc/editor_text.hpp"

namespace cobble {
namespace {

TEST(SqlGate, TextsThatRunAndTextsThatWait) {
  struct Case {
    const char* sql;
    bool waits;
  };
  const Case cases[] = {
      {"SELECT 1", false},
      {"SELECT 1;", false},  // the piece after ';' is empty
      {"SELECT 1; SELECT 2", true},
      {"", true},
      {" \t\n\xE2\x80\x83", true},  // white space only, an em space among it
      {";", true},
      {"-- only a comment", true},
      {"/* only a comment */", true},
      {"SELECT 'DROP TABLE x'", false},
      {"SELECT 'it''s'", false},
      {"SELECT 'it''s; DROP TABLE x'", false},
      {"SELECT ';'", false},
      {"SELECT \"drop\" FROM `delete`", false},
      {"SELECT 1 -- drop it", false},
      {"SELECT 1 -- drop it\n; DELETE FROM t", true},
      {"SELECT 1 /* delete */", false},
      {"SELECT 1 /* a /* b */ DROP TABLE t", true},  // comments do not nest
      {"select * from t; -- note", false},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"SELECT 1 AS with_x", false},  // WITH counts as the first word only
      {"drop table t", true},
      {"Drop Table t", true},
      {"SELECT last_update FROM t", true},  // '_' splits: LAST, UPDATE
      {"SELECT updated_at FROM t", false},
      {"SELECT \xC3\xA9", false},  // a non-ASCII letter separates words
      {"SELECT x\xC3\xA9"
       "delete",
       true},  // … so the word after it is DELETE
      {"EXPLAIN DELETE FROM t", true},
      {"SELECT 1 /* unclosed", false},
      {"SELECT 'unclosed; DROP x", false},
      {"SELECT 1 - 2 / 3", false},  // a lone '-' or '/' is plain text
      {"SELECT '--' || 'x'; DELETE", true},
      {"12345", true},  // a statement without words
      {"INSERT INTO t VALUES (1)", true},
      {"REPLACE INTO t VALUES (1)", true},
      {"TRUNCATE t", true},
      {"MERGE INTO t USING s ON 1", true},
      {"GRANT SELECT ON t TO u", true},
      {"REVOKE ALL ON t FROM u", true},
      {"ALTER TABLE t ADD c", true},
      {"CREATE TABLE t (c)", true},
      {"UPDATE t SET c = 1", true},
      {"PRAGMA table_info(t)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_confirmation(c.sql), c.waits) << '"' << c.sql << '"';
  }
}

TEST(SqlGate, CleaningAndWords) {
  EXPECT_EQ(clean_sql("a 'b''c' d"), "a   d");
  EXPECT_EQ(clean_sql("a -- x\nb"), "a  b");
  EXPECT_EQ(clean_sql("a -- x"), "a ");
  EXPECT_EQ(clean_sql("a /* x */b"), "a  b");
  EXPECT_EQ(clean_sql("a /* x"), "a ");
  EXPECT_EQ(clean_sql("a 'x"), "a  ");
  EXPECT_EQ(clean_sql("a \"-- not a comment\" /* 'not a quote */ b"), "a     b");
  EXPECT_EQ(count_statements(" ; a ;; b ;\t"), 2u);
  EXPECT_EQ(SqlWords("select x1y_$z;\xC3\xA9q").collect(),
            (std::vector<std::string>{"SELECT", "X", "Y", "Z", "Q"}));
}

TEST(RunSql, ParkingKeepsTheTextAsTypedAndReplacesAnEarlierOne) {
  CobbleApp app(Session::create(), false);
  app.session.connections.push_back(ConnectionConfig::create("x", EngineKind::Postgres));
  docstore::Document doc;
  auto park = [&](const std::string& sql) {
    write_editor_sql(doc, sql);
    app.editor.code.bind_text(editor_sql_text(doc));
    app.editor.code.pull(doc);
    app.request_run();
  };
  const std::string first = "DELETE FROM t -- keep this comment";
  park(first);
  EXPECT_EQ(app.pending_confirmation, first);
  EXPECT_EQ(app.session.status, SessionStatus::ready()) << "parking leaves the status alone";
  park("DROP TABLE t");
  EXPECT_EQ(app.pending_confirmation, "DROP TABLE t");
  EXPECT_EQ(app.session.worker.pending(), 0u);

  // A text that may run goes on to the executor, which finds no live connection.
  park("SELECT 1");
  EXPECT_EQ(app.pending_confirmation, "DROP TABLE t") << "running leaves the parked text";
  EXPECT_EQ(app.session.status,
            SessionStatus::error("connect to this database before running SQL"));
}

TEST(RunSql, NeedsAnActiveAndConnectedConnection) {
  CobbleApp app(Session::create(), false);
  app.run_sql("SELECT 1");
  EXPECT_EQ(app.session.status, SessionStatus::error("Connect to a database before running SQL"));

  app.session.connections.push_back(ConnectionConfig::create("x", EngineKind::Postgres));
  app.run_sql("SELECT 1");
  EXPECT_EQ(app.session.status,
            SessionStatus::error("connect to this database before running SQL"));
  EXPECT_EQ(app.session.worker.pending(), 0u);
}

}  // namespace
}  // namespace cobble
