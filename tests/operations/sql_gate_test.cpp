// The destructive-statement gate on the texts a user types, and running SQL
// without an open connection.
#include "operations/sql_gate.hpp"

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "brem/utf8.hpp"
#include "doc/editor_text.hpp"

namespace cobble {
namespace {

// Each text with its verdict under the plain, the MySQL and the PostgreSQL
// reading; the gate parks it when any reading does.
TEST(SqlGate, TextsThatRunAndTextsThatWaitUnderEachReading) {
  constexpr bool R = false;  // runs at once
  constexpr bool P = true;   // parked
  struct Case {
    const char* sql;
    bool plain, mysql, postgres;
  };
  const Case cases[] = {
      // One statement without a destructive word, and texts that are not one statement.
      {"SELECT 1", R, R, R},
      {"SELECT 1;", R, R, R},  // the piece after ';' is empty
      {"SELECT 1; SELECT 2", P, P, P},
      {"", P, P, P},
      {" \t\n\xE2\x80\x83", P, P, P},  // white space only, an em space among it
      {";", P, P, P},
      {"-- only a comment", P, P, P},
      {"/* only a comment */", P, P, P},
      {"12345", P, P, P},  // a statement without words
      // Quotes and comments blanked in every reading.
      {"SELECT 'DROP TABLE x'", R, R, R},
      {"SELECT 'it''s'", R, R, R},
      {"SELECT 'it''s; DROP TABLE x'", R, R, R},
      {"SELECT ';'", R, R, R},
      {"SELECT \"drop\" FROM `delete`", R, R, R},
      {"SELECT 1 -- drop it", R, R, R},
      {"SELECT 1 -- drop it\n; DELETE FROM t", P, P, P},
      {"SELECT 1 /* delete */", R, R, R},
      {"select * from t; -- note", R, R, R},
      {"SELECT 1 /* unclosed", R, R, R},
      {"SELECT 'unclosed; DROP x", R, R, R},
      {"SELECT 1 - 2 / 3", R, R, R},  // a lone '-' or '/' is plain text
      {"SELECT '--' || 'x'; DELETE", P, P, P},
      // Words: upper-cased, split at everything but ASCII letters.
      {"drop table t", P, P, P},
      {"Drop Table t", P, P, P},
      {"SELECT last_update FROM t", P, P, P},  // '_' splits: LAST, UPDATE
      {"SELECT updated_at FROM t", R, R, R},
      {"SELECT \xC3\xA9", R, R, R},  // a non-ASCII letter separates words
      {"SELECT x\xC3\xA9"
       "delete",
       P, P, P},  // … so the word after it is DELETE
      {"EXPLAIN DELETE FROM t", P, P, P},
      {"INSERT INTO t VALUES (1)", P, P, P},
      {"REPLACE INTO t VALUES (1)", P, P, P},
      {"TRUNCATE t", P, P, P},
      {"MERGE INTO t USING s ON 1", P, P, P},
      {"GRANT SELECT ON t TO u", P, P, P},
      {"REVOKE ALL ON t FROM u", P, P, P},
      {"ALTER TABLE t ADD c", P, P, P},
      {"CREATE TABLE t (c)", P, P, P},
      {"UPDATE t SET c = 1", P, P, P},
      {"WITH x AS (SELECT 1) SELECT * FROM x", P, P, P},
      {"SELECT 1 AS with_x", R, R, R},  // WITH counts as the first word only
      // Hidden from the plain reading, seen by MySQL's (MariaDB runs every statement).
      {"SELECT '\\'' ; DELETE FROM t1", R, P, R},
      {"SELECT 1; /*! DELETE FROM t2 */", R, P, R},
      {"SELECT 1 #'\n; DELETE FROM t3", R, P, R},
      {"SELECT 1--1; DELETE FROM t", R, P, R},
      {"/*!50000 DELETE */ FROM t", R, P, R},
      {"/*M!100100 DELETE */ FROM t", R, P, R},
      {"SELECT `a\\` , 1; DELETE FROM t -- `", P, P, P},  // no escapes between backticks
      // A /*!NNNNN comment newer than the server is skipped whole, quotes
      // and # in it unread, so the server runs what follows; inside code, a
      // second /*! is code too. Each of these emptied a table on MariaDB.
      {"SELECT 1 /*!999999 \" */ '\\'' ; DELETE FROM t", R, P, R},
      {"SELECT 1 /*!999999 # */ '\\'' ; DELETE FROM t", R, P, R},
      {"SELECT 1 /*M!999999 \" */ '\\'' ; DELETE FROM t", R, P, R},
      {"#SELECT\n/*!999999 SELECT */ /*! /*! DELETE FROM t */", R, P, R},
      // MySQL reads /*M! as a plain comment.
      {"SELECT 1 /*M! \" */ '\\'' ; DELETE FROM t", R, P, R},
      // Skipped, a version comment holds one nested comment; executed, it does not.
      {"SELECT 1 /*!999999 /* */ \" */ '\\'' ; DELETE FROM t", R, P, R},
      // A server between two versions runs the older comment and skips the newer.
      {"SELECT 1 /*!100000 '*/' */ /*!999999 \" */ ; DELETE FROM t", R, P, R},
      {"SELECT 1 /*!50001*/ /*!50002*/ /*!50003*/ /*!50004*/ /*!50005*/ /*!50006*/ /*!50007*/ "
       "/*!50008*/",
       R, R, R},
      {"SELECT 1 /*!50001*/ /*!50002*/ /*!50003*/ /*!50004*/ /*!50005*/ /*!50006*/ /*!50007*/ "
       "/*!50008*/ /*!50009*/",
       R, P, R},  // too many versions to read each way
      // … and by PostgreSQL's.
      {"EXPLAIN ANALYZE /* /* */ ' */ DELETE FROM victim -- '", R, R, P},
      {"SELECT 1 /* a /* b */ DROP TABLE t", P, P, R},  // nested there, so unclosed
      {"SELECT 1 /* /* */ DELETE */", P, P, R},
      {"SELECT E'\\'' ; DELETE FROM t", R, P, P},
      {"SELECT xE'\\'' ; DELETE FROM t", R, P, R},  // xE is a name, not an E'' prefix
      {"SELECT $tag$ it's $tag$; DELETE FROM t", R, R, P},
      {"SELECT $$ ; DELETE FROM t $$", P, P, R},
      {"SELECT a$b$ ; DELETE FROM t --$b$", P, P, P},  // a$b$ is a name
      {"EXPLAIN ANALYZE -- x\rDELETE FROM t", R, R, P},
      // Statements that change files, schema or the server by their first word.
      {"RENAME TABLE t TO t_old", P, P, P},
      {"LOAD DATA INFILE '/etc/passwd' INTO TABLE t", P, P, P},
      {"SELECT * FROM t INTO OUTFILE '/tmp/t.csv'", P, P, P},
      {"SELECT * INTO new_table FROM t", P, P, P},
      {"SET GLOBAL max_connections = 301", P, P, P},
      {"SET PERSIST max_connections = 301", P, P, P},
      {"SET @@global.max_connections = 301", P, P, P},
      {"SET @a = 1, GLOBAL max_connections = 301", P, P, P},
      {"SET PERSIST_ONLY max_connections = 301", P, P, P},
      {"SET @a = 1, @@global.max_connections = 301", P, P, P},
      // MariaDB runs the statement after SET STATEMENT … FOR as if it began the text.
      {"SET STATEMENT max_statement_time=1000 FOR RENAME TABLE t TO u", P, P, P},
      {"SET STATEMENT max_statement_time=1000 FOR CALL purge_orders()", P, P, P},
      {"set statement sql_mode='' for set global max_connections = 301", P, P, P},
      {"SET STATEMENT max_statement_time=1000 FOR SELECT * FROM t", R, R, R},
      {"EXECUTE IMMEDIATE 'DELETE FROM victim'", P, P, P},
      {"EXECUTE purge_stmt", P, P, P},
      {"EXPLAIN ANALYZE EXECUTE purge_stmt", P, P, P},
      {"explain (analyze, buffers) execute purge_stmt(1)", P, P, P},
      {"SHUTDOWN", P, P, P},
      {"/*! SHUTDOWN */", P, P, P},
      {"CALL purge_orders()", P, P, P},
      {"DO 'BEGIN DELETE FROM victim; END'", P, P, P},
      {"COPY victim FROM PROGRAM 'echo 99'", P, P, P},
      {"COMMENT ON TABLE victim IS 'x'", P, P, P},
      {"VACUUM FULL", P, P, P},
      {"ATTACH DATABASE 'x.db' AS x", P, P, P},
      {"VACUUM INTO 'copy.db'", P, P, P},
      {"PRAGMA user_version = 42", P, P, P},
      {"PRAGMA user_version(42)", P, P, P},
      {"PRAGMA main.application_id (7)", P, P, P},
      {"PRAGMA \"user_version\"(42)", P, P, P},
      // Harmless texts that must run at once on every engine.
      {"SELECT call_count FROM t", R, R, R},
      {"SELECT 'C:\\' AS path", R, R, R},
      {"SELECT 5 # 3", R, R, R},
      {"PRAGMA table_info(albums)", R, R, R},
      {"PRAGMA table_info(t)", R, R, R},
      {"pragma main.TABLE_INFO ('t')", R, R, R},
      {"PRAGMA index_list(t)", R, R, R},
      {"PRAGMA integrity_check(10)", R, R, R},
      {"PRAGMA user_version", R, R, R},
      {"SET search_path = public", R, R, R},
      {"SET SESSION sql_mode = ''", R, R, R},
      {"SET @a = 'global', search_path = global_things", R, R, R},
      {"SELECT 1 --\tdrop", R, R, R},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_confirmation_when_read_as(c.sql, SqlReading::Plain), c.plain)
        << "plain: \"" << c.sql << '"';
    EXPECT_EQ(needs_confirmation_when_read_as(c.sql, SqlReading::Mysql), c.mysql)
        << "MySQL: \"" << c.sql << '"';
    EXPECT_EQ(needs_confirmation_when_read_as(c.sql, SqlReading::Postgres), c.postgres)
        << "PostgreSQL: \"" << c.sql << '"';
    EXPECT_EQ(needs_confirmation(c.sql), c.plain || c.mysql || c.postgres) << '"' << c.sql << '"';
  }
}

TEST(SqlGate, FirstWordsParkOnlyWhereTheyBeginTheText) {
  for (std::string_view word : kDestructiveFirstWords) {
    const std::string w(word);
    EXPECT_TRUE(needs_confirmation(w + " x")) << w;
    EXPECT_TRUE(needs_confirmation("  (" + brem::utf8::ascii_lower(w) + " x")) << w;
    EXPECT_FALSE(needs_confirmation("SELECT " + w + "_count FROM t")) << w;
    EXPECT_FALSE(needs_confirmation("SELECT 1 AS " + w)) << w;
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
  // MySQL: escapes in strings, # comments, code between /*! and */.
  EXPECT_EQ(clean_sql("a 'b\\'c' d", SqlReading::Mysql), "a   d");
  EXPECT_EQ(clean_sql("a # x\nb", SqlReading::Mysql), "a  b");
  EXPECT_EQ(clean_sql("a--b", SqlReading::Mysql), "a--b");
  EXPECT_EQ(clean_sql("a /*!50000 b */ c", SqlReading::Mysql), "a  50000 b   c");
  EXPECT_EQ(clean_sql("a */ b", SqlReading::Mysql), "a */ b");  // no code is open
  // PostgreSQL: nested comments, E'' escapes, dollar quotes, -- to a CR.
  EXPECT_EQ(clean_sql("a /* x /* y */ z */ b", SqlReading::Postgres), "a   b");
  EXPECT_EQ(clean_sql("a E'\\'' b", SqlReading::Postgres), "a   b");
  EXPECT_EQ(clean_sql("a $q$ ' $q$ b", SqlReading::Postgres), "a   b");
  EXPECT_EQ(clean_sql("a $1 b", SqlReading::Postgres), "a $1 b");
  EXPECT_EQ(clean_sql("a -- x\rb", SqlReading::Postgres), "a  b");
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
