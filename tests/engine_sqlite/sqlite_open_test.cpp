/*
 * Checks what open_sqlite_file does with paths, URIs and in-memory names, and what the sample
 * database holds, by running real SQLite. The open tests look at the file system, the exact error
 * text or the settings of the new connection. The sample tests fold a whole table into one string
 * in SQL and read it through one(), so a single comparison covers every row and its order. Tests
 * that write to disk do so in a temporary folder of their own, and none relies on what another
 * left behind.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "engine_sqlite/sqlite_catalog.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_run.hpp"
#include "engine_sqlite/sqlite_sample.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using test_support::TempDir;

// The single value of a one-row, one-column query.
CellValue one(SqliteConnection& c, std::string_view sql) {
  // Failures here are non-fatal because gtest's ASSERT macros need a function that returns void.
  // The null returned instead lets the caller go on to its own comparison.
  auto r = sqlite_run(c, sql);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
  if (!r || r->rows.size() != 1 || r->rows[0].size() != 1) {
    ADD_FAILURE() << sql << ": not a single value";
    return CellValue::null();
  }
  return r->rows[0][0];
}

TEST(SqliteOpen, MissingFileIsCreatedEmpty) {
  test_support::TempDir dir;
  const std::string path = dir.file("new.db");
  auto c = open_sqlite_file(path);
  ASSERT_TRUE(c) << c.error();
  // A new database still lists one schema, main, so the catalog has one entry with no tables
  // rather than no entries.
  auto cat = sqlite_load_catalog(*c);
  ASSERT_TRUE(cat) << cat.error();
  ASSERT_EQ(cat->size(), 1u);
  EXPECT_EQ((*cat)[0].name, "main");
  EXPECT_TRUE((*cat)[0].tables.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SqliteOpen, Failures) {
  test_support::TempDir dir;
  // The NUL is added as a one-character std::string because a plain C string would end at it, and
  // the case would shrink to the valid path a.db.
  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {dir.file("no/such/folder/x.db"), "unable to open database file"},
      // URI names are honoured: read-only mode cannot create the file.
      {"file:" + dir.file("absent.db") + "?mode=ro", "unable to open database file"},
      {dir.file("a.db") + std::string(1, '\0') + "b", "SQLite file path contains a NUL byte"},
  };
  for (const Case& c : cases) {
    auto r = open_sqlite_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // Shows that the path with the NUL was refused whole. Had it been cut at the NUL, SQLite would
  // have created a.db.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.db")));
}

// The file must appear under the name without its prefix. With URI handling off, SQLite would take
// "file:" as part of the file name.
TEST(SqliteOpen, UriCreatesFile) {
  test_support::TempDir dir;
  auto c = open_sqlite_file("file:" + dir.file("via-uri.db"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(std::filesystem::exists(dir.file("via-uri.db")));
}

TEST(SqliteOpen, ConnectionSettings) {
  auto c = open_sqlite_file(":memory:");
  ASSERT_TRUE(c);
  // SQLite keeps these settings per connection, not in the database file, so opening has to apply
  // them every time. The timeout is in milliseconds.
  EXPECT_EQ(one(*c, "PRAGMA busy_timeout"), CellValue::integer(5000));
  EXPECT_EQ(one(*c, "PRAGMA foreign_keys"), CellValue::integer(1));
  EXPECT_EQ(one(*c, "PRAGMA recursive_triggers"), CellValue::integer(1));
  // Extended result codes: the connection reports the precise constraint.
  ASSERT_TRUE(sqlite_run(*c, "CREATE TABLE t (a NOT NULL)"));
  // The error code is read right after this failure, since a later call on the same handle may
  // replace it. The plain code would be 19 for any constraint; the extended one is 19 + 5 * 256 =
  // 1299.
  ASSERT_FALSE(sqlite_run(*c, "INSERT INTO t VALUES (NULL)"));
  EXPECT_EQ(sqlite3_errcode(c->handle()), SQLITE_CONSTRAINT_NOTNULL);
}

TEST(SqliteSample, RowsAsDescribed) {
  auto c = open_sample_sqlite();
  ASSERT_TRUE(c) << c.error();
  // Columns that may be NULL go through coalesce because NULL || text is NULL and group_concat
  // skips NULLs, so the row would silently vanish from the string. The fifth artist has no country
  // and shows up as "-2019". The ordered subqueries fix the sequence that group_concat sees.
  struct Case {
    const char* sql;
    CellValue want;
  } cases[] = {
      {"SELECT group_concat(name, ',') FROM (SELECT name FROM genres ORDER BY genre_id)",
       CellValue::text("Rock,Jazz,Electronic,Classical,Hip-Hop,Ambient")},
      {"SELECT group_concat(coalesce(country, '-') || founded, ',') FROM "
       "(SELECT * FROM artists ORDER BY artist_id)",
       CellValue::text("SE2011,GB1998,GH2015,AT1987,-2019,RU2008,US1976")},
      {"SELECT group_concat(artist_id || ':' || release_date || ':' || coalesce(rating, '-'), ',') "
       "FROM (SELECT * FROM albums ORDER BY album_id)",
       CellValue::text("1:2014-05-02:4.6,2:2001-11-20:4.1,3:2017-03-10:4.8,4:1995-09-01:4.9,"
                       "5:2020-07-15:3.9,5:2022-02-28:-,6:2010-12-05:4.3,7:1981-06-14:4.0")},
      {"SELECT group_concat(album_id || '/' || genre_id || '/' || duration_ms || '/' || "
       "unit_price || '/' || explicit, ',') FROM (SELECT * FROM tracks ORDER BY track_id)",
       CellValue::text("1/6/254000/0.99/0,1/3/301500/0.99/0,1/6/420000/1.29/0,"
                       "2/1/198000/0.99/0,2/1/233000/0.99/1,3/5/210000/0.99/0,"
                       "3/5/265000/1.29/0,4/4/512000/1.49/0,4/4/388000/1.49/0,"
                       "5/3/276000/0.99/0,6/3/244000/0.99/1,6/6/600000/0.79/0,"
                       "7/2/329000/1.29/0,7/2/287000/1.29/0,8/2/201000/0.99/0")},
      // Composers: tracks 3, 10, 11 and 12 have none; the rest pair up as listed.
      {"SELECT group_concat(track_id, ',') FROM tracks WHERE composer IS NULL",
       CellValue::text("3,10,11,12")},
      {"SELECT count(DISTINCT composer) FROM tracks", CellValue::integer(6)},
      {"SELECT group_concat(id, ',') FROM (SELECT t.track_id AS id FROM tracks t JOIN tracks u "
       "ON t.composer = u.composer AND t.track_id < u.track_id ORDER BY 1)",
       CellValue::text("1,4,6,8,13")},
      {"SELECT count(*) FROM customers WHERE email LIKE '%@example.com' OR "
       "email LIKE '%@example.org' OR email LIKE '%@example.net'",
       CellValue::integer(6)},
      {"SELECT group_concat(customer_id || '/' || invoice_date || '/' || total, ',') FROM "
       "(SELECT * FROM invoices ORDER BY invoice_id)",
       CellValue::text("1/2023-05-01 10:00:00/3.96,1/2023-06-14 11:30:00/1.29,"
                       "2/2023-05-21 09:15:00/2.58,3/2023-07-02 20:00:00/4.47,"
                       "4/2023-07-19 12:40:00/0.79,5/2023-08-05 16:05:00/2.28,"
                       "2/2023-08-30 13:00:00/1.49")},
      {"SELECT count(*) FROM track_catalog WHERE artist IS NOT NULL AND genre IS NOT NULL",
       CellValue::integer(15)},
      {"SELECT typeof(unit_price) || typeof(total) FROM tracks, invoices LIMIT 1",
       CellValue::text("realreal")},
  };
  // The composer cases fit together: 15 tracks less 4 without a composer leave 11, spread over 6
  // names. The self-join finds 5 pairs, so five names occur twice and one occurs once.
  for (const Case& k : cases) EXPECT_EQ(one(*c, k.sql), k.want) << k.sql;
  // Cities are free text, but customer 4 has none and customer 6 no sign-up time.
  EXPECT_EQ(one(*c,
                "SELECT group_concat(country || '/' || (city IS NULL) || '/' || "
                "coalesce(signup_at, '-'), ',') FROM (SELECT * FROM customers ORDER BY "
                "customer_id)"),
            CellValue::text("PL/0/2023-01-12 09:30:00,PT/0/2023-02-03 14:05:00,"
                            "JP/0/2023-02-19 22:11:00,SE/1/2023-03-30 08:45:00,"
                            "IN/0/2023-04-22 17:20:00,DE/0/-"));
  auto fk = sqlite_run(*c, "PRAGMA foreign_key_check");
  ASSERT_TRUE(fk);
  EXPECT_TRUE(fk->rows.empty());
}

// Both connections are open before the delete, so a shared in-memory database would show 0
// invoices in b as well.
TEST(SqliteSample, EveryOpenIsPrivate) {
  auto a = open_sample_sqlite();
  auto b = open_sample_sqlite();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(sqlite_run(*a, "DELETE FROM invoices"));
  EXPECT_EQ(one(*a, "SELECT count(*) FROM invoices"), CellValue::integer(0));
  EXPECT_EQ(one(*b, "SELECT count(*) FROM invoices"), CellValue::integer(7));
}

TEST(SqliteSample, LoadingTwiceFails) {
  auto c = open_sample_sqlite();
  ASSERT_TRUE(c);
  // The sample connection already holds the tables, so loading stops with an error instead of
  // adding the rows a second time.
  auto again = load_sample_data(*c);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "table artists already exists");
}

}  // namespace
}  // namespace cobble
