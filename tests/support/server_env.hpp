// The database servers the tests and benchmarks talk to, as scripts/test-servers
// describes them in its env file: COBBLE_TEST_PG_* for PostgreSQL and
// COBBLE_TEST_MYSQL_* for MariaDB (HOST, PORT, USER, PASSWORD, DATABASE).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "records/records.hpp"

namespace test_support {

// The server's record for `engine` (PostgreSQL or MySQL), named `name`;
// nothing when its HOST variable is unset or empty.
inline std::optional<cobble::ConnectionConfig> server_config(cobble::EngineKind engine,
                                                             std::string name = "test server") {
  const std::string prefix =
      engine == cobble::EngineKind::Mysql ? "COBBLE_TEST_MYSQL_" : "COBBLE_TEST_PG_";
  auto env = [&](const char* key) {
    const char* v = std::getenv((prefix + key).c_str());
    return std::string(v ? v : "");
  };
  if (env("HOST").empty()) return std::nullopt;
  cobble::ConnectionConfig c = cobble::ConnectionConfig::create(std::move(name), engine);
  c.host = env("HOST");
  c.port = static_cast<uint16_t>(std::atoi(env("PORT").c_str()));
  c.user = env("USER");
  c.password = env("PASSWORD");
  c.database = env("DATABASE");
  return c;
}

}  // namespace test_support
