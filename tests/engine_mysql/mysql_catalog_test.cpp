// Reading the catalog of a real database.
#include "engine_mysql/mysql_catalog.hpp"

#include <gtest/gtest.h>

#include <map>

#include "cells/sql_identifier.hpp"
#include "support/mysql_test_server.hpp"

namespace cobble {
namespace {

using testing::must_run;

std::string q(std::string_view name) {
  return quote_identifier(name, '`');
}

// The connection answers the next statement, nothing of the catalog left on it.
void expect_usable(MysqlConnection& c) {
  auto r = mysql_run(c, "SELECT 41 + 1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->rows, (std::vector<Row>{{CellValue::integer(42)}}));
}

// Texts of one table each, of a few tables, and as long as the engine makes them.
constexpr size_t kTextBytes[] = {1, 3000, kMysqlStatementsTextBytes};

TEST(MysqlCatalog, NoCurrentDatabaseIsSchemaMysqlWithoutTables) {
  COBBLE_REQUIRE_MYSQL(server);
  ConnectionConfig c = server;
  // With no database in the record the session has no current schema, so the loader has no tables
  // to list.
  c.database = "";
  auto conn = connect_mysql(c);
  ASSERT_TRUE(conn) << conn.error();
  auto catalog = mysql_load_catalog(*conn);
  ASSERT_TRUE(catalog) << catalog.error();
  // The catalog is not empty here: it holds one schema, named mysql, whose table list is empty.
  EXPECT_EQ(*catalog, (Catalog{SchemaInfo{"mysql", {}}}));
}

// The scratch database holds only what this test creates, so names, keys and counts can be
// compared exactly.
TEST(MysqlCatalog, TablesViewsColumnsKeysIndexesCounts) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto conn = db.connect();
  ASSERT_TRUE(conn) << conn.error();
  // The parent comes first because the child's foreign key refers to it, and parent_id repeats INT
  // UNSIGNED since both ends of the key must have the same type.
  must_run(*conn,
           "CREATE TABLE parent (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
           "name VARCHAR(20) NOT NULL DEFAULT 'x', kind ENUM('a','b'))");
  must_run(*conn,
           "CREATE TABLE child (id INT NOT NULL, part INT NOT NULL, parent_id INT UNSIGNED, "
           "a INT, b INT, flag TINYINT(1) DEFAULT 0, PRIMARY KEY (id, part), "
           "INDEX idx_ab (a, b), UNIQUE KEY uq_flag (flag, id), "
           "FOREIGN KEY (parent_id) REFERENCES parent (id))");
  must_run(*conn, "CREATE VIEW big_parents AS SELECT id FROM parent WHERE id > 1");
  must_run(*conn, "CREATE TABLE `odd``name` (v DOUBLE)");
  must_run(*conn, "INSERT INTO parent (name) VALUES ('p'), ('q'), ('r')");
  must_run(*conn, "INSERT INTO `odd``name` VALUES (1.5), (2.5)");

  auto catalog = mysql_load_catalog(*conn);
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->size(), 1u);
  const SchemaInfo& schema = catalog->front();
  EXPECT_EQ(schema.name, db.name);

  // Tables and views interleave in name order.
  std::vector<std::string> names;
  for (const TableInfo& t : schema.tables) names.push_back(t.name);
  // The checks below index tables 0 to 3 by this order, so a mismatch has to end the test here.
  ASSERT_EQ(names, (std::vector<std::string>{"big_parents", "child", "odd`name", "parent"}));
  const TableInfo &view = schema.tables[0], &child = schema.tables[1], &odd = schema.tables[2],
                  &parent = schema.tables[3];

  EXPECT_EQ(view.kind, RelationKind::View);
  // A view carries no count at all, which differs from the 0 of the empty child table below.
  EXPECT_FALSE(view.row_count);
  EXPECT_EQ(view.columns.size(), 1u);

  EXPECT_EQ(parent.kind, RelationKind::Table);
  EXPECT_EQ(parent.row_count, 3);
  // Defaults are SQL text: 'x' keeps its quotes, the nullable kind reads NULL, and only id, NOT
  // NULL without a default, has none. The two flags are not_null, then primary_key.
  EXPECT_EQ(parent.columns,
            (std::vector<ColumnInfo>{
                {"id", "int(10) unsigned", std::nullopt, true, true, ColumnKind::Integer},
                {"name", "varchar(20)", "'x'", true, false, ColumnKind::Text},
                {"kind", "enum('a','b')", "NULL", false, false, ColumnKind::Other},
            }));
  EXPECT_TRUE(parent.foreign_keys.empty());
  EXPECT_EQ(parent.indexes, (std::vector<IndexInfo>{{"PRIMARY", true, {"id"}}}));

  EXPECT_EQ(child.row_count, 0);
  ASSERT_EQ(child.columns.size(), 6u);
  EXPECT_TRUE(child.columns[0].primary_key && child.columns[1].primary_key);
  EXPECT_FALSE(child.columns[2].not_null);
  EXPECT_EQ(child.columns[5].data_type, "tinyint(1)");
  EXPECT_EQ(child.columns[5].kind, ColumnKind::Integer);
  EXPECT_EQ(child.foreign_keys, (std::vector<ForeignKeyInfo>{{"parent_id", "parent", "id"}}));
  // The parent_id index was never declared; the server adds it for the foreign key. Names sort
  // without regard to case, so PRIMARY follows parent_id, and columns keep the key's order: flag
  // before id in uq_flag, though the table declares id first.
  EXPECT_EQ(child.indexes, (std::vector<IndexInfo>{{"idx_ab", false, {"a", "b"}},
                                                   {"parent_id", false, {"parent_id"}},
                                                   {"PRIMARY", true, {"id", "part"}},
                                                   {"uq_flag", true, {"flag", "id"}}}));

  // A backtick in the name is doubled when the table is counted.
  EXPECT_EQ(odd.row_count, 2);
  EXPECT_EQ(odd.columns.size(), 1u);
}

// Tables with names that need quoting in a string literal or an identifier,
// and the catalog each must read back as. Every seventh is a view of the
// table before it; the tables have an index on every other one, a foreign key
// to the table before on every third, and i % 4 rows.
struct OddTables {
  static constexpr int kTables = 40;
  static constexpr const char* kNames[] = {
      "plain",     "it's",       "we\"ird",     "back\\slash", "trail\\", "semi;colon",
      "Ünïcödé",   "with space", "odd`tick",    "UPPER",       "upper",   "-- not a comment",
      "/* c */ x", "?mark",      "''doubled''", "\\'mixed\\\""};

  std::string sql;
  std::map<std::string, TableInfo> expected;

  OddTables() {
    std::string previous;
    for (int i = 0; i < kTables; ++i) {
      const std::string name = std::string(kNames[i % std::size(kNames)]) + "_" + std::to_string(i);
      const std::string c = "c_" + std::to_string(i);
      TableInfo t;
      t.name = name;
      if (i % 7 == 6) {
        sql += "CREATE VIEW " + q(name) + " AS SELECT id, " + q("c_" + std::to_string(i - 1)) +
               " AS " + q(c) + " FROM " + q(previous) + ";";
        t.kind = RelationKind::View;
        t.columns = {{"id", "int(11)", std::nullopt, true, false, ColumnKind::Integer},
                     {c, "varchar(10)", "'x'", false, false, ColumnKind::Text}};
      } else {
        const bool fk = i % 3 == 0 && !previous.empty();
        sql +=
            "CREATE TABLE " + q(name) + " (id INT PRIMARY KEY, " + q(c) +
            " VARCHAR(10) DEFAULT 'x', ref INT" +
            (i % 2 == 0 ? ", INDEX " + q("ix_" + std::to_string(i)) + " (" + q(c) + ", id)" : "") +
            (fk ? ", FOREIGN KEY (ref) REFERENCES " + q(previous) + " (id)" : "") + ");";
        for (int r = 1; r <= i % 4; ++r)
          sql += "INSERT INTO " + q(name) + " (id) VALUES (" + std::to_string(r) + ");";
        t.row_count = i % 4;
        t.columns = {{"id", "int(11)", std::nullopt, true, true, ColumnKind::Integer},
                     {c, "varchar(10)", "'x'", false, false, ColumnKind::Text},
                     {"ref", "int(11)", "NULL", false, false, ColumnKind::Integer}};
        // In the server's order of names: ix_…, PRIMARY, ref (ignoring case).
        if (i % 2 == 0) t.indexes.push_back({"ix_" + std::to_string(i), false, {c, "id"}});
        t.indexes.push_back({"PRIMARY", true, {"id"}});
        if (fk) {
          t.indexes.push_back({"ref", false, {"ref"}});
          t.foreign_keys.push_back({"ref", previous, "id"});
        }
        previous = name;
      }
      expected.emplace(name, std::move(t));
    }
  }
};

// Read under each way the server may read a string literal, with the
// statements cut into texts of each size: every table gets its own answers.
TEST(MysqlCatalog, OddNamesReadBackExactlyInEverySqlModeAndTextSize) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto conn = db.connect();
  ASSERT_TRUE(conn) << conn.error();
  OddTables fx;
  must_run(*conn, fx.sql);
  // The server's own order of the names, which the catalog keeps.
  auto listed = mysql_query_tables(*conn);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> order;
  for (const auto& [name, type] : *listed) order.push_back(name);
  ASSERT_EQ(order.size(), size_t(OddTables::kTables));

  for (const char* mode : {"", "NO_BACKSLASH_ESCAPES", "ANSI_QUOTES"}) {
    must_run(*conn, std::string("SET SESSION sql_mode = '") + mode + "'");
    for (size_t bytes : kTextBytes) {
      SCOPED_TRACE(std::string("sql_mode '") + mode + "', texts of " + std::to_string(bytes));
      auto catalog = mysql_load_catalog(*conn, bytes);
      ASSERT_TRUE(catalog) << catalog.error();
      ASSERT_EQ(catalog->size(), 1u);
      const std::vector<TableInfo>& tables = catalog->front().tables;
      ASSERT_EQ(tables.size(), order.size());
      for (size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].name, order[i]);
        EXPECT_EQ(tables[i], fx.expected.at(order[i])) << order[i];
      }
    }
  }
  expect_usable(*conn);
}

// A statement that fails part-way, with tables before and after it: under a
// small limit on the session's temporary tables, only the columns of a table
// of 2,000 columns cannot be listed, deterministically.
TEST(MysqlCatalog, AStatementFailingPartWayFailsTheCatalogAndTheConnectionStaysUsable) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto conn = db.connect();
  ASSERT_TRUE(conn) << conn.error();
  std::string sql;
  for (int i = 0; i < 30; ++i) {
    sql += "CREATE TABLE a_" + std::to_string(i) + " (id INT, v INT);";
    sql += "CREATE TABLE z_" + std::to_string(i) + " (id INT, v INT);";
  }
  std::string wide = "CREATE TABLE m_wide (c0 INT";
  for (int i = 1; i < 2000; ++i) wide += ", c" + std::to_string(i) + " INT";
  sql += wide + ") ENGINE=MyISAM";
  must_run(*conn, sql);

  must_run(*conn, "SET SESSION tmp_disk_table_size = 49152");
  for (size_t bytes : kTextBytes) {
    SCOPED_TRACE("texts of " + std::to_string(bytes));
    auto catalog = mysql_load_catalog(*conn, bytes);
    ASSERT_FALSE(catalog);
    EXPECT_EQ(catalog.error(),
              "MySqlError { ERROR 1114 (HY000): The table '(temporary)' is full }");
    expect_usable(*conn);
  }
  must_run(*conn, "SET SESSION tmp_disk_table_size = DEFAULT");
  auto catalog = mysql_load_catalog(*conn);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->front().tables.size(), 61u);
}

// A user who may insert into some tables but not read them: their counts are
// refused, which stops the server's run of the text, and every table after
// one of them is still read whole.
TEST(MysqlCatalog, RefusedCountsAmongManyTablesLoseNothingElse) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto admin = db.connect();
  ASSERT_TRUE(admin) << admin.error();
  const std::string user = testing::unique_name("cobble_r");
  const std::string password = testing::unique_name("pw");
  must_run(*admin, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
  std::string sql;
  for (int i = 0; i < 40; ++i) {
    const std::string t = "t_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    sql += "CREATE TABLE " + t + " (id INT, v INT);";
    for (int r = 0; r < i % 3; ++r)
      sql += "INSERT INTO " + t + " VALUES (" + std::to_string(r) + ", 0);";
    sql += "GRANT " + std::string(i % 7 == 3 ? "INSERT" : "SELECT, INSERT") + " ON " + q(db.name) +
           "." + t + " TO '" + user + "'@'%';";
  }
  must_run(*admin, sql);

  ConnectionConfig login = db.config;
  login.user = user;
  login.password = password;
  auto conn = connect_mysql(login);
  ASSERT_TRUE(conn) << conn.error();
  for (size_t bytes : kTextBytes) {
    SCOPED_TRACE("texts of " + std::to_string(bytes));
    auto catalog = mysql_load_catalog(*conn, bytes);
    ASSERT_TRUE(catalog) << catalog.error();
    const std::vector<TableInfo>& tables = catalog->front().tables;
    ASSERT_EQ(tables.size(), 40u);
    for (int i = 0; i < 40; ++i) {
      SCOPED_TRACE(tables[i].name);
      EXPECT_EQ(tables[i].columns.size(), 2u);
      if (i % 7 == 3) {
        EXPECT_FALSE(tables[i].row_count);
      } else {
        EXPECT_EQ(tables[i].row_count, i % 3);
      }
    }
  }
  expect_usable(*conn);
  must_run(*admin, "DROP USER '" + user + "'@'%'");
}

}  // namespace
}  // namespace cobble
