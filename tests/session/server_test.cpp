// The Session against the PostgreSQL and MariaDB test servers: the kept password
// reaches the worker, dropping a Session never waits on a server statement,
// and a catalog that cannot be read is told, not shown as an empty database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "../engine_pg/pg_server.hpp"
#include "session/session.hpp"
#include "session_fixture.hpp"
#include "support/server_env.hpp"

namespace cobble {
namespace {

struct Server {
  const char* name;
  EngineKind engine;
  const char* sleep_sql;  // far longer than any test run
};

const Server kServers[] = {
    {"PostgreSQL", EngineKind::Postgres, "SELECT pg_sleep(100000)"},
    {"MySQL", EngineKind::Mysql, "SELECT SLEEP(100000)"},
};

// The server's record without its password, which the caller keeps in the
// Session; nothing when its variables are unset.
std::optional<ConnectionConfig> record(const Server& s, std::string& password) {
  auto c = test_support::server_config(s.engine);
  if (c) password = std::exchange(c->password, std::string());
  return c;
}

TEST(SessionServers, PasswordOfAPendingConnectionSurvivesTheSync) {
  int tested = 0;
  for (const Server& server : kServers) {
    SCOPED_TRACE(server.name);
    std::string password;
    auto rec = record(server, password);
    if (!rec) continue;
    ++tested;
    Session s = Session::create();
    const ConnectionConfig other = ConnectionConfig::create("other", EngineKind::Postgres);
    s.sync_connections({other});
    // Saved from the form: the password is kept, the document lists the
    // record only a frame later.
    s.set_password(rec->id, password);
    s.sync_connections({other}, rec->id);
    s.sync_connections({other, *rec}, rec->id);
    s.active = 1;
    s.connect_active();
    s.wait_replies();
    EXPECT_EQ(s.status, SessionStatus::info("Connected to test server"));
    EXPECT_TRUE(s.connected);
    EXPECT_TRUE(s.connections[1].connected);
    EXPECT_TRUE(s.connections[1].password.empty());
  }
  if (tested == 0) GTEST_SKIP() << "COBBLE_TEST_PG_HOST and COBBLE_TEST_MYSQL_HOST are unset";
}

TEST(SessionServers, DroppingDuringAServerStatementReturnsPromptly) {
  int tested = 0;
  for (const Server& server : kServers) {
    SCOPED_TRACE(server.name);
    std::string password;
    auto rec = record(server, password);
    if (!rec) continue;
    ++tested;
    auto s = std::make_unique<Session>(Session::create());
    s->set_password(rec->id, password);
    s->sync_connections({*rec});
    s->connect_active();
    s->wait_replies();
    ASSERT_TRUE(s->connected) << s->status.text;
    s->run_query(server.sleep_sql);
    auto done = std::async(std::launch::async, [&] { s.reset(); });
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
      ADD_FAILURE() << "dropping the Session waited on the statement";
      std::abort();
    }
  }
  if (tested == 0) GTEST_SKIP() << "COBBLE_TEST_PG_HOST and COBBLE_TEST_MYSQL_HOST are unset";
}

TEST(SessionServers, AConnectWhoseCatalogCannotBeReadSaysWhy) {
  COBBLE_REQUIRE_PG(server);
  // SQL_ASCII keeps a name's bytes as they are: chr(233) is the one byte
  // 0xE9, which is not UTF-8.
  pgtest::ScratchDatabase db(server,
                             "ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
  {
    PgConnection c = pgtest::connect_or_fail(db.config());
    pgtest::must(c, "CREATE TABLE fine (id int)");
    pgtest::must(c,
                 "DO $$BEGIN EXECUTE format('CREATE TABLE %I (id int)', 'caf' || chr(233)); "
                 "END$$");
  }
  ConnectionConfig rec = db.config();
  Session s = Session::create();
  s.set_password(rec.id, std::exchange(rec.password, std::string()));
  s.sync_connections({rec});
  s.connect_active();
  s.wait_replies();
  // The server itself refuses to send the name as UTF-8.
  EXPECT_EQ(s.status.kind, SessionStatus::Error);
  EXPECT_TRUE(s.status.text.starts_with(
      "Connected, but the schema could not be read: db error: ERROR: invalid byte sequence"))
      << s.status.text;
  EXPECT_TRUE(s.connected) << "the connection itself opened";
  EXPECT_TRUE(s.connections[0].connected);
  EXPECT_EQ(s.table_count(), 0u);

  // The connection is usable; a statement's own result still comes.
  s.run_query("SELECT count(*) FROM fine");
  s.wait_replies();
  ASSERT_TRUE(s.result) << s.status.text;
  EXPECT_EQ(s.result->rows.at(0).at(0), CellValue::integer(0));
}

}  // namespace
}  // namespace cobble
