// What user SQL can observe of how the SQLite library is built.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace {

class Db {
 public:
  Db() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Db() { sqlite3_close(db_); }
  // First column of the first row as text. SQL NULL gives "NULL" and a result without rows gives
  // an empty string, so the two stay distinct.
  std::string one(const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    if (st && sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      // Copied before the finalize below, which frees the text SQLite returned.
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  }
  void exec(const char* sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // err is null after success, which sqlite3_free accepts.
    sqlite3_free(err);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(SqliteBuild, VersionAndDefaults) {
  Db db;
  EXPECT_EQ(db.one("SELECT sqlite_version()"), "3.50.2");
  EXPECT_EQ(db.one("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(db.one("PRAGMA recursive_triggers"), "1");
  EXPECT_EQ(db.one("SELECT soundex('Robert')"), "R163");
  EXPECT_EQ(db.one("SELECT json_extract('{\"a\":[1,2]}', '$.a[1]')"), "2");
}

TEST(SqliteBuild, ExtensionsWork) {
  Db db;
  db.exec(
      "CREATE VIRTUAL TABLE docs USING fts5(body);"
      "INSERT INTO docs VALUES ('the quick brown fox'), ('lazy dog');");
  EXPECT_EQ(db.one("SELECT count(*) FROM docs WHERE docs MATCH 'quick'"), "1");
  db.exec("CREATE VIRTUAL TABLE old USING fts4(body); INSERT INTO old VALUES ('a b'), ('b c');");
  // Parentheses need FTS4's enhanced query syntax. Both rows hold b together with a or c, hence 2.
  EXPECT_EQ(db.one("SELECT count(*) FROM old WHERE old MATCH '(a OR c) b'"), "2");
  db.exec(
      "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1, y0, y1);"
      "INSERT INTO boxes VALUES (1, 0, 10, 0, 10), (2, 20, 30, 20, 30);");
  EXPECT_EQ(db.one("SELECT id FROM boxes WHERE x0 <= 5 AND x1 >= 5"), "1");
  db.exec("CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  EXPECT_NE(db.one("SELECT count(*) FROM dbstat WHERE name = 't'"), "0");
}

}  // namespace
