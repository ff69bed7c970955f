// The PostgreSQL server the tests talk to, from the COBBLE_TEST_PG_* variables
// that scripts/test-servers writes, and throw-away databases and roles on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "brem/uuid.hpp"
#include "engine_pg/pg_catalog.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"
#include "records/records.hpp"
#include "support/cell_printing.hpp"
#include "support/server_env.hpp"

namespace cobble::pgtest {

// The server's address and superuser login; nullopt when the variables are unset.
inline std::optional<ConnectionConfig> server_config() {
  return test_support::server_config(EngineKind::Postgres);
}

#define COBBLE_REQUIRE_PG(config)                                                 \
  auto config##_or = ::cobble::pgtest::server_config();                           \
  if (!config##_or)                                                               \
    GTEST_SKIP() << "COBBLE_TEST_PG_HOST is unset: no PostgreSQL server to test " \
                    "against (scripts/test-servers start DIR writes DIR/env)";    \
  ::cobble::ConnectionConfig config = *config##_or

inline PgConnection connect_or_fail(const ConnectionConfig& c) {
  auto conn = connect_postgres(c);
  EXPECT_TRUE(conn) << "connecting to " << c.host << ":" << c.port
                    << " failed: " << (conn ? "" : conn.error());
  if (!conn) return {};
  return std::move(*conn);
}

// Runs a statement that must succeed.
inline QueryResult must(PgConnection& c, std::string_view sql) {
  auto r = pg_run(c, sql);
  EXPECT_TRUE(r) << sql << "\n  failed: " << (r ? "" : r.error());
  return r ? *r : QueryResult{};
}

// A fresh name for a database or role, so that tests can run in parallel.
inline std::string unique_name(std::string_view prefix) {
  std::string hex = brem::Uuid::new_v4().to_string();
  std::string out(prefix);
  for (char ch : hex) {
    if (ch != '-') out.push_back(ch);
  }
  return out.substr(0, prefix.size() + 16);
}

// A database of its own for one test, dropped at the end. `options` follow
// CREATE DATABASE's name (an encoding, a template).
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const ConnectionConfig& server, std::string_view options = "")
      : admin_(server) {
    name_ = unique_name("cobble_t_");
    PgConnection c = connect_or_fail(admin_);
    must(c, "CREATE DATABASE " + name_ + " " + std::string(options));
    config_ = server;
    config_.database = name_;
  }
  ~ScratchDatabase() {
    auto c = connect_postgres(admin_);
    if (c) (void)pg_run(*c, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  const ConnectionConfig& config() const { return config_; }
  const std::string& name() const { return name_; }

 private:
  ConnectionConfig admin_;
  ConnectionConfig config_;
  std::string name_;
};

// A login role with a random password, dropped at the end (after its databases).
class ScratchRole {
 public:
  ScratchRole(const ConnectionConfig& server, std::string_view extra = "") : admin_(server) {
    name_ = unique_name("cobble_r_");
    password_ = brem::Uuid::new_v4().to_string();
    PgConnection c = connect_or_fail(admin_);
    must(c, "CREATE ROLE " + name_ + " LOGIN PASSWORD '" + password_ + "' " + std::string(extra));
  }
  ~ScratchRole() {
    auto c = connect_postgres(admin_);
    if (c) (void)pg_run(*c, "DROP ROLE IF EXISTS " + name_);
  }
  const std::string& name() const { return name_; }
  // `base` with this role's login.
  ConnectionConfig login(ConnectionConfig base) const {
    base.user = name_;
    base.password = password_;
    return base;
  }

 private:
  ConnectionConfig admin_;
  std::string name_;
  std::string password_;
};

// A test that runs against a database of its own on the test server, and is
// skipped (saying why) only when no server is configured.
class ScratchDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = server_config();
    if (!server)
      GTEST_SKIP() << "COBBLE_TEST_PG_HOST is unset: no PostgreSQL server to test against";
    db_.emplace(*server);
    conn_ = connect_or_fail(db_->config());
    ASSERT_TRUE(conn_.is_open());
  }
  std::optional<ScratchDatabase> db_;
  PgConnection conn_;
};

}  // namespace cobble::pgtest
