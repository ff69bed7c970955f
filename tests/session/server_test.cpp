// The Session against the PostgreSQL and MariaDB test servers: the kept password
// reaches the worker, and dropping a Session never waits on a server statement.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "session/session.hpp"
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

}  // namespace
}  // namespace cobble
