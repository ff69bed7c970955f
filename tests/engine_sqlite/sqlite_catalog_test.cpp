/*
 * Loads the catalog of a SQLite database and compares its tables, columns, keys, indexes and row
 * counts with what the database is known to hold. One test reads the sample database; the other
 * two build files in a temporary folder through run_all and then load them. Tables are picked by
 * position, so their order, views first and then tables by name, is part of what is checked. A
 * missing row count means that no count could be given, which differs from a count of 0.
 */
#include "engine_sqlite/sqlite_catalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_run.hpp"
#include "support/catalog_columns.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using test_support::column;
using test_support::TempDir;

// Stops at the first statement that fails, since later ones build on earlier ones. It returns void
// because ASSERT_TRUE can only be used in such a function.
void run_all(SqliteConnection& c, std::initializer_list<const char*> statements) {
  for (const char* sql : statements) {
    auto r = sqlite_run(c, sql);
    ASSERT_TRUE(r) << sql << ": " << r.error();
  }
}

TEST(SqliteCatalog, Sample) {
  auto c = open_sample_sqlite();
  ASSERT_TRUE(c) << c.error();
  auto cat = sqlite_load_catalog(*c);
  ASSERT_TRUE(cat) << cat.error();
  ASSERT_EQ(cat->size(), 1u);
  const SchemaInfo& main = (*cat)[0];
  EXPECT_EQ(main.name, "main");

  struct Listed {
    const char* name;
    RelationKind kind;
    // nullopt for a view, whose rows are not counted.
    std::optional<int64_t> rows;
  } want[] = {
      {"track_catalog", RelationKind::View, std::nullopt},
      {"albums", RelationKind::Table, 8},
      {"artists", RelationKind::Table, 7},
      {"customers", RelationKind::Table, 6},
      {"genres", RelationKind::Table, 6},
      {"invoices", RelationKind::Table, 7},
      {"tracks", RelationKind::Table, 15},
  };
  // The loop and the fixed positions below rely on this length, so a mismatch ends the test here.
  ASSERT_EQ(main.tables.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(main.tables[i].name, want[i].name);
    EXPECT_EQ(main.tables[i].kind, want[i].kind) << want[i].name;
    EXPECT_EQ(main.tables[i].row_count, want[i].rows) << want[i].name;
  }

  const TableInfo& albums = main.tables[1];
  EXPECT_EQ(albums.columns, (std::vector<ColumnInfo>{
                                column("album_id", "INTEGER", false, true),
                                column("title", "TEXT", true, false),
                                column("artist_id", "INTEGER", true, false),
                                column("release_date", "DATE", false, false),
                                column("rating", "REAL", false, false),
                            }));
  EXPECT_EQ(albums.foreign_keys,
            (std::vector<ForeignKeyInfo>{{"artist_id", "artists", "artist_id"}}));
  EXPECT_EQ(albums.indexes, (std::vector<IndexInfo>{{"idx_albums_artist", false, {"artist_id"}}}));

  const TableInfo& tracks = main.tables[6];
  ASSERT_EQ(tracks.columns.size(), 8u);
  // The declared type is kept word for word, size included, and the default is the SQL text of the
  // expression, not a value.
  EXPECT_EQ(tracks.columns[5], column("unit_price", "NUMERIC(10,2)", true, false, "0.99"));
  EXPECT_EQ(tracks.columns[6], column("explicit", "BOOLEAN", true, false, "0"));
  EXPECT_EQ(tracks.columns[5].kind, ColumnKind::Numeric);
  // The kind follows the declared name: SQLite has no boolean storage class and keeps such values
  // as integers.
  EXPECT_EQ(tracks.columns[6].kind, ColumnKind::Bool);
  EXPECT_EQ(tracks.foreign_keys.size(), 2u);
  EXPECT_EQ(tracks.indexes.size(), 2u);

  // The indexes behind UNIQUE constraints are SQLite's, not listed.
  EXPECT_TRUE(main.tables[4].indexes.empty());  // genres
  EXPECT_EQ(main.tables[3].indexes,
            (std::vector<IndexInfo>{{"idx_customers_country", false, {"country"}}}));

  const TableInfo& view = main.tables[0];
  // A view has columns like a table, but neither keys nor indexes.
  ASSERT_EQ(view.columns.size(), 6u);
  EXPECT_EQ(view.columns[1].name, "track");
  EXPECT_TRUE(view.foreign_keys.empty());
  EXPECT_TRUE(view.indexes.empty());
}

// Names with a quote inside test the loader's own quoting: "we""ird" in SQL is the table we"ird,
// and each query the loader makes about it has to double the quote again.
TEST(SqliteCatalog, HandMadeFile) {
  test_support::TempDir dir;
  auto c = open_sqlite_file(dir.file("hand.db"));
  ASSERT_TRUE(c) << c.error();
  run_all(*c, {
                  "CREATE TABLE parent (id INTEGER PRIMARY KEY, name)",
                  "CREATE TABLE \"we\"\"ird\" (id INTEGER PRIMARY KEY, \"col\"\"q\" TEXT "
                  "DEFAULT 'x', p REFERENCES parent, q INTEGER REFERENCES parent(id))",
                  "CREATE INDEX \"ix\"\"q\" ON \"we\"\"ird\" (lower(\"col\"\"q\"), id)",
                  "CREATE UNIQUE INDEX ux ON parent (name)",
                  // LIKE 'sqlite_%' is case-insensitive and "_" matches any character.
                  "CREATE TABLE sqliteStuff (x)",
                  "CREATE TABLE SQLITEXtra (x)",
                  "CREATE TABLE t_auto (id INTEGER PRIMARY KEY AUTOINCREMENT, v)",
                  "CREATE TABLE untyped (a, b INT)",
                  "CREATE VIEW v AS SELECT * FROM parent",
                  "INSERT INTO parent (name) VALUES ('a'), ('b'), ('c')",
                  "INSERT INTO \"we\"\"ird\" (p, q) VALUES (1, 1), (2, 2)",
                  "INSERT INTO t_auto (v) VALUES (1)",
              });
  auto cat = sqlite_load_catalog(*c);
  ASSERT_TRUE(cat) << cat.error();
  const auto& tables = (*cat)[0].tables;
  std::vector<std::string> names;
  for (const TableInfo& t : tables) names.push_back(t.name);
  // sqliteStuff and SQLITEXtra are absent because they match the pattern, with S and X in the
  // place of "_". sqlite_sequence, which SQLite creates for AUTOINCREMENT, is left out as well.
  EXPECT_EQ(names, (std::vector<std::string>{"v", "parent", "t_auto", "untyped", "we\"ird"}));

  const TableInfo& weird = tables[4];
  EXPECT_EQ(weird.row_count, 2);
  // The key column is not marked NOT NULL, because its declaration does not say so. The default
  // keeps its SQL quotes, and p, declared without a type, has an empty one.
  EXPECT_EQ(weird.columns, (std::vector<ColumnInfo>{
                               column("id", "INTEGER", false, true),
                               column("col\"q", "TEXT", false, false, "'x'"),
                               column("p", "", false, false),
                               column("q", "INTEGER", false, false),
                           }));
  // REFERENCES without a column names no parent column: only q is listed.
  EXPECT_EQ(weird.foreign_keys, (std::vector<ForeignKeyInfo>{{"q", "parent", "id"}}));
  // The expression column of the index has no name and is left out.
  EXPECT_EQ(weird.indexes, (std::vector<IndexInfo>{{"ix\"q", false, {"id"}}}));

  EXPECT_EQ(tables[1].indexes, (std::vector<IndexInfo>{{"ux", true, {"name"}}}));
  EXPECT_EQ(tables[1].row_count, 3);
  // A column without a declared type counts as Blob, in line with SQLite's affinity rules.
  EXPECT_EQ(tables[3].columns[0].kind, ColumnKind::Blob);
  EXPECT_EQ(tables[3].row_count, 0);
  EXPECT_EQ(tables[0].row_count, std::nullopt);
}

TEST(SqliteCatalog, TableThatCannotBeCountedIsStillListed) {
  test_support::TempDir dir;
  const std::string path = dir.file("damaged.db");
  {
    // The inner scope ends this connection before the file is overwritten. The one opened
    // afterwards has to read the damaged page from disk.
    auto c = open_sqlite_file(path);
    ASSERT_TRUE(c) << c.error();
    // At most four rows of 1000 bytes fit on a 4096-byte page, so 40 rows need at least ten
    // leaves. "bad" is filled last, which puts one of its leaves at the end of the file.
    run_all(*c, {
                    "CREATE TABLE good (x)",
                    "INSERT INTO good VALUES (1), (2)",
                    "CREATE TABLE bad (x)",
                    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 40) "
                    "INSERT INTO bad SELECT zeroblob(1000) FROM c",
                });
  }
  // The last page is a leaf of "bad": garbage there breaks only its count.
  const auto size = std::filesystem::file_size(path);
  // Makes sure that the last page is well away from the first, which holds the schema.
  ASSERT_GT(size, 4u * 4096);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string garbage(4096, '\xFF');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  auto c = open_sqlite_file(path);
  ASSERT_TRUE(c) << c.error();
  // Proves that the damage took effect; without it, the missing count below would show nothing.
  ASSERT_FALSE(sqlite_run(*c, "SELECT COUNT(*) FROM bad"));
  auto cat = sqlite_load_catalog(*c);
  ASSERT_TRUE(cat) << cat.error();
  const auto& tables = (*cat)[0].tables;
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "bad");
  // The failed count leaves the number unknown and does not fail the load. The columns are still
  // known, since the schema lies on an undamaged page.
  EXPECT_EQ(tables[0].row_count, std::nullopt);
  EXPECT_EQ(tables[0].columns.size(), 1u);
  EXPECT_EQ(tables[1].name, "good");
  // "good" comes after "bad" in the list, so one failed count must not keep later tables from
  // being counted.
  EXPECT_EQ(tables[1].row_count, 2);
}

}  // namespace
}  // namespace cobble
