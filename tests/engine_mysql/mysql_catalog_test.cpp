// Reading the catalog of a real database.
#include "engine_mysql/mysql_catalog.hpp"

#include <gtest/gtest.h>

#include "support/mysql_test_server.hpp"

namespace cobble {
namespace {

using testing::must_run;

TEST(MysqlCatalog, NoCurrentDatabaseIsSchemaMysqlWithoutTables) {
  COBBLE_REQUIRE_MYSQL(server);
  ConnectionConfig c = server;
  c.database = "";
  auto conn = connect_mysql(c);
  ASSERT_TRUE(conn) << conn.error();
  auto catalog = mysql_load_catalog(*conn);
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(*catalog, (Catalog{SchemaInfo{"mysql", {}}}));
}

TEST(MysqlCatalog, TablesViewsColumnsKeysIndexesCounts) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto conn = db.connect();
  ASSERT_TRUE(conn) << conn.error();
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
  ASSERT_EQ(names, (std::vector<std::string>{"big_parents", "child", "odd`name", "parent"}));
  const TableInfo &view = schema.tables[0], &child = schema.tables[1], &odd = schema.tables[2],
                  &parent = schema.tables[3];

  EXPECT_EQ(view.kind, RelationKind::View);
  EXPECT_FALSE(view.row_count);
  EXPECT_EQ(view.columns.size(), 1u);

  EXPECT_EQ(parent.kind, RelationKind::Table);
  EXPECT_EQ(parent.row_count, 3);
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
  EXPECT_EQ(child.indexes, (std::vector<IndexInfo>{{"idx_ab", false, {"a", "b"}},
                                                   {"parent_id", false, {"parent_id"}},
                                                   {"PRIMARY", true, {"id", "part"}},
                                                   {"uq_flag", true, {"flag", "id"}}}));

  // A backtick in the name is doubled when the table is counted.
  EXPECT_EQ(odd.row_count, 2);
  EXPECT_EQ(odd.columns.size(), 1u);
}

}  // namespace
}  // namespace cobble
