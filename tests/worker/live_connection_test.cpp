/*
 * Opens connections from configs and checks which database answers, how tables are listed and
 * paged, and what text a failure carries. Most tests go through open_live_connection, then send
 * SQL, catalog or browse calls to the connection it returns; the statement builder and the engine
 * loader are also called directly. Results are asserted before they are dereferenced, so a failed
 * open ends the test instead of reading a value that isn't there. No running database server is
 * needed, because the server kinds are pointed at a port where the connection is meant to fail.
 */
#include "worker/live_connection.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using test_support::TempDir;

TEST(LiveConnection, SampleFlagWinsOverEngineAndPath) {
  for (EngineKind engine : {EngineKind::Postgres, EngineKind::Mysql, EngineKind::Sqlite}) {
    ConnectionConfig config = ConnectionConfig::sample();
    config.engine = engine;
    config.file_path = "/no/such/folder/x.db";
    auto live = open_live_connection(config);
    ASSERT_TRUE(live) << engine.key() << ": " << live.error();
    auto catalog = live->load_catalog();
    ASSERT_TRUE(catalog);
    // The order is checked too: "albums" is also in the sample, so "track_catalog" coming first
    // shows the list is not plainly alphabetical.
    ASSERT_EQ((*catalog)[0].tables.size(), 7u);
    EXPECT_EQ((*catalog)[0].tables[0].name, "track_catalog");
  }
}

TEST(LiveConnection, SqliteFile) {
  // Declared before the connection, so it is destroyed after it and the database is closed before
  // its folder is removed.
  test_support::TempDir dir;
  ConnectionConfig config = ConnectionConfig::create("local", EngineKind::Sqlite);
  auto none = open_live_connection(config);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "SQLite connection has no file path");

  config.file_path = dir.file("local.db");
  auto live = open_live_connection(config);
  ASSERT_TRUE(live) << live.error();
  auto created = live->run_sql("CREATE TABLE notes (body TEXT)");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->affected, 0u);
  auto catalog = live->load_catalog();
  ASSERT_TRUE(catalog);
  EXPECT_EQ((*catalog)[0].tables[0].name, "notes");

  // Opening created local.db above, but a missing parent folder is not created, so SQLite's own
  // message comes back.
  config.file_path = dir.file("missing/local.db");
  auto failed = open_live_connection(config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "unable to open database file");
}

// Doubling happens inside the quotes: with a backtick, [x]` becomes [x]`` and the closing quote
// makes three in a row. The largest offset is 2^64 - 1, which would print as -1 if it were
// formatted as signed.
TEST(LiveConnection, BrowseStatementText) {
  struct Case {
    const char* schema;
    const char* table;
    uint64_t limit, offset;
    char quote;
    const char* sql;
  } cases[] = {
      {"main", "albums", 100, 0, '"', "SELECT * FROM \"main\".\"albums\" LIMIT 100 OFFSET 0"},
      {"main", "we\"ird", 5, 10, '"', "SELECT * FROM \"main\".\"we\"\"ird\" LIMIT 5 OFFSET 10"},
      // Only the quote character is doubled.
      {"sch`ema", "it's [x]`", 1, 2, '`', "SELECT * FROM `sch``ema`.`it's [x]``` LIMIT 1 OFFSET 2"},
      {"a`b", "c\"d", 0, 18446744073709551615u, '"',
       "SELECT * FROM \"a`b\".\"c\"\"d\" LIMIT 0 OFFSET 18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browse_statement(c.schema, c.table, c.limit, c.offset, c.quote), c.sql);
  }
}

TEST(LiveConnection, BrowsePagesThroughTheStatementLimits) {
  auto live = open_live_connection(ConnectionConfig::sample());
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->run_sql("CREATE TABLE \"we\"\"ird\" (n INTEGER)"));
  // Inserts 1 to 1500 in order, so the first value of a page is its offset plus one.
  ASSERT_TRUE(
      live->run_sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                    "WHERE x < 1500) INSERT INTO \"we\"\"ird\" SELECT x FROM c"));
  // The flag reports the 1000-row cap cutting a page short, not that more rows exist: limit 10 at
  // offset 5 leaves rows behind yet stays false, while limit 5000 at offset 0 sets it.
  struct Case {
    uint64_t limit, offset;
    size_t rows;
    bool truncated;
    int64_t first;
  } cases[] = {
      {5000, 0, 1000, true, 1},  // never more than 1000 rows, whatever the limit
      {5000, 1400, 100, false, 1401},
      {10, 5, 10, false, 6},
      {1000, 500, 1000, false, 501},
  };
  for (const Case& c : cases) {
    auto page = live->browse_table("main", "we\"ird", c.limit, c.offset);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->rows.size(), c.rows) << c.offset;
    EXPECT_EQ(page->truncated, c.truncated) << c.offset;
    EXPECT_EQ(page->rows[0][0], CellValue::integer(c.first)) << c.offset;
  }
  auto albums = live->browse_table("main", "albums", 100, 0);
  ASSERT_TRUE(albums);
  EXPECT_EQ(albums->rows.size(), 8u);
  EXPECT_EQ(albums->columns.size(), 5u);
  auto missing = live->browse_table("main", "nope", 100, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no such table: main.nope");
}

// The server engines are opened at the first connection to such a server.
// A server that cannot be reached fails as the client library says; an
// engine that cannot be loaded fails the connect with a text that says so.
TEST(LiveConnection, ServerEnginesAreLoadedWhenFirstNeeded) {
  for (EngineKind kind : {EngineKind::Postgres, EngineKind::Mysql}) {
    SCOPED_TRACE(kind.display_name());
    auto engine = server_engine(kind);
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ((*engine)->abi, server_engine_abi());
    EXPECT_EQ((*engine)->quote, kind == EngineKind::Mysql ? '`' : '"');
    // Compares pointers, so a second request must hand back the same loaded engine.
    EXPECT_EQ(*server_engine(kind), *engine) << "loaded once";

    // Nothing listens on port 1: the client's own error comes back.
    ConnectionConfig config = ConnectionConfig::create("nowhere", kind);
    config.host = "127.0.0.1";
    config.port = 1;
    auto live = open_live_connection(config);
    ASSERT_FALSE(live);
    EXPECT_EQ(live.error().find("support could not be loaded"), std::string::npos) << live.error();
    EXPECT_FALSE(live.error().empty());
  }

  TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(dir / "not-an-object.so") << "text";
  struct Case {
    const char* what;
    std::filesystem::path file;
    std::string says;
  };
  // Each case fails at a later stage: no file, a file the dynamic loader rejects, and a real
  // library that loads but is not an engine. The last is a bare name, found through the system's
  // library search rather than in the folder.
  const Case cases[] = {
      {"missing", dir / "cobble-engine-pg.so", "cobble-engine-pg.so"},
      {"not a shared object", dir / "not-an-object.so", "not-an-object.so"},
      {"a library that is no engine", "libm.so.6", "is not an engine of this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = load_server_engine(c.file);
    ASSERT_FALSE(engine);
    EXPECT_NE(engine.error().find(c.says), std::string::npos) << engine.error();
  }
}

}  // namespace
}  // namespace cobble
