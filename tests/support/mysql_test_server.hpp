// The MariaDB server the tests talk to (COBBLE_TEST_MYSQL_*, written by
// scripts/test-servers), and throw-away databases on it so that test cases can
// run in parallel without seeing each other's tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "engine_mysql/mysql_connection.hpp"
#include "engine_mysql/mysql_run.hpp"
#include "records/records.hpp"
#include "support/server_env.hpp"

namespace cobble::testing {

// The server's record, or nothing when the variables are unset.
inline std::optional<ConnectionConfig> mysql_test_config() {
  return test_support::server_config(EngineKind::Mysql, "test");
}

// A name no other test process uses.
inline std::string unique_name(const std::string& prefix) {
  static std::mt19937_64 rng{std::random_device{}()};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(rng() % 1000000);
}

// Runs SQL that must succeed (set-up and clean-up of a test).
inline QueryResult must_run(MysqlConnection& c, std::string_view sql) {
  auto r = mysql_run(c, sql);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
  return r ? *r : QueryResult{};
}

// A database created for one test and dropped after it; `config` points at it.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const ConnectionConfig& server) : config(server) {
    name = unique_name("cobble_t");
    config.database = name;
    auto admin = connect_mysql(server);
    EXPECT_TRUE(admin) << (admin ? "" : admin.error());
    if (admin) must_run(*admin, "CREATE DATABASE `" + name + "`");
  }
  ~ScratchDatabase() {
    ConnectionConfig server = config;
    server.database.clear();
    if (auto admin = connect_mysql(server))
      must_run(*admin, "DROP DATABASE IF EXISTS `" + name + "`");
  }
  // A connection to the scratch database.
  brem::Expected<MysqlConnection, std::string> connect() const { return connect_mysql(config); }

  std::string name;
  ConnectionConfig config;
};

}  // namespace cobble::testing

// Skips the test when no server is configured; a configured server that does
// not answer makes the test fail instead.
#define COBBLE_REQUIRE_MYSQL(config)                                                   \
  auto config##_maybe = ::cobble::testing::mysql_test_config();                        \
  if (!config##_maybe) GTEST_SKIP() << "COBBLE_TEST_MYSQL_HOST is not set; no server"; \
  const ::cobble::ConnectionConfig& config = *config##_maybe
