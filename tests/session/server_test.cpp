// The Session against the PostgreSQL and MariaDB test servers: the kept password
// reaches the worker, dropping a Session never waits on a server statement,
// and a catalog that cannot be read is told, not shown as an empty database.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "session/session.hpp"
#include "support/eventually.hpp"
#include "support/pg_server.hpp"
#include "support/processes.hpp"
#include "support/server_env.hpp"
#include "support/session_fixture.hpp"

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

// A Session connected to the record, its password kept in memory.
std::unique_ptr<Session> connected_session(const ConnectionConfig& rec,
                                           const std::string& password) {
  auto s = std::make_unique<Session>(Session::create());
  s->set_password(rec.id, password);
  s->sync_connections({rec});
  s->connect_active();
  s->wait_replies();
  return s;
}

// Drops the Session on another thread; one that never returns stops the run.
void expect_drop_returns(std::unique_ptr<Session>& s, const char* waited_on) {
  auto done = std::async(std::launch::async, [&] { s.reset(); });
  if (done.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
    ADD_FAILURE() << "dropping the Session waited on " << waited_on;
    std::abort();
  }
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
    auto s = connected_session(*rec, password);
    ASSERT_TRUE(s->connected) << s->status.text;
    s->run_query(server.sleep_sql);
    expect_drop_returns(s, "the statement");
  }
  if (tested == 0) GTEST_SKIP() << "COBBLE_TEST_PG_HOST and COBBLE_TEST_MYSQL_HOST are unset";
}

TEST(SessionServers, DroppingWhileTheBackendIsFrozenLeavesTheWorkerBehind) {
  COBBLE_REQUIRE_PG(server);
  std::string password;
  auto rec = record(kServers[0], password);
  ASSERT_TRUE(rec);
  auto s = connected_session(*rec, password);
  ASSERT_TRUE(s->connected) << s->status.text;
  const std::string marker = pgtest::unique_name("cobble_frozen_");
  s->run_query("SELECT pg_sleep(100000) AS " + marker);

  // Only this statement's own backend is frozen: the server is shared.
  PgConnection watcher = pgtest::connect_or_fail(server);
  const std::string find =
      "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND pid <> pg_backend_pid() "
      "AND query LIKE '%" +
      marker + "%'";
  pid_t backend = 0;
  ASSERT_TRUE(test_support::eventually([&] {
    const QueryResult r = pgtest::must(watcher, find);
    if (r.rows.empty()) return false;
    backend = static_cast<pid_t>(std::stol(r.rows[0][0].display()));
    return true;
  }));
  // Resumed below, or whenever the test ends.
  auto frozen = test_support::FrozenProcess::freeze(backend);
  if (!frozen) GTEST_SKIP() << "this user cannot stop the server's backend";

  // The cancel cannot reach a stopped process, so the worker stays in its
  // statement; the drop ends without it all the same.
  expect_drop_returns(s, "the frozen backend");

  // Resumed, the backend takes the cancel and the worker left behind ends on
  // its own; the test waits for that so as to leave nothing running.
  frozen.reset();
  EXPECT_TRUE(
      test_support::eventually([] { return test_support::threads_named("db-worker") == 0; }));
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
