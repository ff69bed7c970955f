/*
 * Checks the fixed facts of a database engine, which are its key, shown name and default port, and
 * the connection record built on them. create() fills a record with the engine's port and a fresh
 * id, sample() gives a connected in-memory SQLite one, and label() sums a record up in one line by
 * its engine.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

namespace cobble {
namespace {

TEST(EngineKind, KeysNamesPorts) {
  struct Case {
    EngineKind e;
    const char *key, *name;
    uint16_t port;
  } cases[] = {
      {EngineKind::Sqlite, "sqlite", "SQLite", 0},
      {EngineKind::Postgres, "postgres", "PostgreSQL", 5432},
      {EngineKind::Mysql, "mysql", "MySQL", 3306},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.key(), c.key);
    EXPECT_EQ(c.e.display_name(), c.name);
    EXPECT_EQ(c.e.default_port(), c.port);
    EXPECT_EQ(engine_from_key(c.key), c.e);
  }
  // Keys match by exact case, and what is not a known key falls back to Postgres, even the display
  // name SQLite.
  for (const char* other : {"", "SQLite", "MYSQL", "postgresql", "oracle"})
    EXPECT_EQ(engine_from_key(other), EngineKind::Postgres) << other;
}

TEST(ConnectionConfig, CreateAndSample) {
  ConnectionConfig m = ConnectionConfig::create("prod", EngineKind::Mysql);
  EXPECT_EQ(m.name, "prod");
  EXPECT_EQ(m.port, 3306);
  EXPECT_EQ(m.host, "localhost");
  EXPECT_TRUE(m.database.empty() && m.user.empty() && m.password.empty() && m.file_path.empty());
  EXPECT_FALSE(m.connected || m.is_sample);
  EXPECT_EQ(ConnectionConfig::create("f", EngineKind::Sqlite).port, 0);
  // Equal arguments still give a new id, so two connections of one name stay distinct.
  EXPECT_NE(m.id, ConnectionConfig::create("prod", EngineKind::Mysql).id);

  ConnectionConfig a = ConnectionConfig::sample(), b = ConnectionConfig::sample();
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "Sample \xC2\xB7 chinook");
  EXPECT_EQ(a.engine, EngineKind::Sqlite);
  EXPECT_EQ(a.database, "main");
  EXPECT_EQ(a.file_path, ":memory:");
  EXPECT_TRUE(a.connected && a.is_sample);
  EXPECT_TRUE(a.host.empty());
  EXPECT_EQ(a.port, 0);
}

TEST(ConnectionConfig, Label) {
  ConnectionConfig pg = ConnectionConfig::create("p", EngineKind::Postgres);
  pg.host = "";
  pg.port = 0;
  // Empty parts are not left out: the colon, the port and the slash stand in place even when host
  // and database are blank and the port is 0.
  EXPECT_EQ(pg.label(), ":0/");
  pg.host = "h";
  pg.port = 5433;
  pg.database = "d";
  EXPECT_EQ(pg.label(), "h:5433/d");

  ConnectionConfig lite = ConnectionConfig::create("l", EngineKind::Sqlite);
  lite.host = "ignored";
  EXPECT_EQ(lite.label(), "no file");
  lite.file_path = ":memory:";
  EXPECT_EQ(lite.label(), "in-memory");
  EXPECT_EQ(ConnectionConfig::sample().label(), "in-memory");
  lite.file_path = "/tmp/x.db";
  EXPECT_EQ(lite.label(), "/tmp/x.db");
}

}  // namespace
}  // namespace cobble
