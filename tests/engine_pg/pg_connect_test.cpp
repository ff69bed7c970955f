// Connecting: the settings handed to libpq and the failure texts, against the real server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "engine_pg/pg_errors.hpp"
#include "support/net.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;

// Checks how a ConnectionConfig becomes libpq parameters, how libpq's messages are mapped to fixed
// error texts, and how connect_postgres behaves against a live server. The parameter and error
// text tests call the mapping functions directly and need no server. The PgConnect tests start
// from the settings COBBLE_REQUIRE_PG supplies and alter copies of them. params_of turns the
// parameter list into a map, so those tests compare by keyword whatever the order, and a repeated
// keyword is reported instead of silently replacing the earlier value.
std::map<std::string, std::string> params_of(const ConnectionConfig& c) {
  std::map<std::string, std::string> m;
  for (auto& [k, v] : pg_connect_params(c)) {
    EXPECT_FALSE(m.count(k)) << "duplicate " << k;
    m[k] = v;
  }
  return m;
}

TEST(PgConnectParams, EmptyRecordLeavesLoginToLibpqDefaults) {
  ConnectionConfig c;  // empty host, port 0, no user, password or database
  // The whole map is compared, so this also proves that user, password and dbname are absent. An
  // absent keyword is what lets libpq fall back to PGUSER, PGPASSWORD and PGDATABASE.
  const std::map<std::string, std::string> want = {
      {"host", "localhost"},       {"port", "5432"},
      {"connect_timeout", "10"},   {"application_name", "brem-cobble"},
      {"sslmode", "disable"},      {"gssencmode", "disable"},
      {"client_encoding", "UTF8"},
  };
  EXPECT_EQ(params_of(c), want);
}

TEST(PgConnectParams, RecordValuesPassThrough) {
  ConnectionConfig c;
  c.host = "db.example";
  c.port = 6543;
  c.user = "u";
  c.password = "p w";
  c.database = "postgresql://elsewhere/x";  // a name, never expanded (expand_dbname is off)
  c.name = "ignored";
  c.file_path = "/ignored";
  auto m = params_of(c);
  EXPECT_EQ(m["host"], "db.example");
  EXPECT_EQ(m["port"], "6543");
  EXPECT_EQ(m["user"], "u");
  EXPECT_EQ(m["password"], "p w");
  EXPECT_EQ(m["dbname"], "postgresql://elsewhere/x");
  // Ten is the seven keywords of an empty record plus user, password and dbname, so name and
  // file_path added nothing. A lookup above would insert a missing keyword, but its own comparison
  // would then fail.
  EXPECT_EQ(m.size(), 10u);
}

TEST(PgErrorTexts, ServerErrorsInsideLibpqMessages) {
  // The text starts at the severity: the connection prefix and the final newline go, and the two
  // spaces after "FATAL:" become one.
  EXPECT_EQ(*pg_server_error_in_message(
                "connection to server at \"127.0.0.1\", port 5 failed: FATAL:  database \"x\" does "
                "not exist\n"),
            "db error: FATAL: database \"x\" does not exist");
  // The first attempt refused, the second reached the server.
  EXPECT_EQ(
      *pg_server_error_in_message(
          "connection to server at \"localhost\" (::1), port 5 failed: Connection refused\n"
          "\tIs the server running on that host and accepting TCP/IP connections?\n"
          "connection to server at \"localhost\" (127.0.0.1), port 5 failed: FATAL:  too many "
          "connections\nDETAIL:  more\n"),
      "db error: FATAL: too many connections");
  // Neither message carries a server severity, so there is no server error to extract. The second
  // shows that "failed:" alone is not enough.
  EXPECT_FALSE(
      pg_server_error_in_message("could not translate host name \"x\" to address: nope\n"));
  EXPECT_FALSE(pg_server_error_in_message(
      "connection to server failed: fe_sendauth: no password supplied\n"));
}

TEST(PgErrorTexts, ClientErrorClasses) {
  struct Case {
    const char* message;
    // Passed on as the second argument. The two "something else" rows differ only in this flag,
    // which shows it choosing the text when the wording is not recognised.
    bool bad;
    const char* text;
  } cases[] = {
      {"server closed the connection unexpectedly\n\tThis probably means...", true,
       "connection closed"},
      {"no connection to the server\n", true, "connection closed"},
      {"could not send data to server: Broken pipe\n", true, "error communicating with the server"},
      {"could not receive data from server: Connection reset by peer\n", true,
       "error communicating with the server"},
      {"unexpected response from server; first received character was \"x\"\n", false,
       "unexpected message from server"},
      {"lost synchronization with server: got message type \"x\", length 5\n", true,
       "unexpected message from server"},
      {"insufficient data in \"D\" message\n", false, "error parsing response from server"},
      {"something else\n", true, "connection closed"},
      {"something else\n", false, "error communicating with the server"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pg_client_error_class(c.message, c.bad), c.text) << c.message;
}

TEST(PgErrorTexts, ConnectFailureClasses) {
  // One record is carried through all the cases, so reached_server stays true once set and the
  // last case has both flags set. Reordering the cases would change what they test.
  PgConnectFailure f;
  f.message = "connection to server at \"h\", port 1 failed: Connection refused\n";
  EXPECT_EQ(pg_connect_error_text(f), "error connecting to server");
  f.reached_server = true;
  f.message = "SCRAM authentication failed\n";
  EXPECT_EQ(pg_connect_error_text(f), "authentication error");
  f.message = "expected authentication request from server, but received x\n";
  EXPECT_EQ(pg_connect_error_text(f), "unexpected message from server");
  f.message = "fe_sendauth: no password supplied\n";
  f.needs_password = true;
  EXPECT_EQ(pg_connect_error_text(f), "invalid configuration");
}

TEST(PgConnect, OpensWithTheClientSettings) {
  COBBLE_REQUIRE_PG(server);
  PgConnection c = pgtest::connect_or_fail(server);
  ASSERT_TRUE(c.is_open());
  // The server is asked what it sees of this very session, picked out by pg_backend_pid(). The ssl
  // column reads false because the connection is made with sslmode=disable.
  QueryResult r = must(c,
                       "SELECT a.application_name, current_setting('client_encoding'), s.ssl, "
                       "current_user::text, current_database()::text "
                       "FROM pg_stat_activity a JOIN pg_stat_ssl s USING (pid) "
                       "WHERE a.pid = pg_backend_pid()");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0],
            (Row{CellValue::text("brem-cobble"), CellValue::text("UTF8"), CellValue::text("false"),
                 CellValue::text(server.user), CellValue::text(server.database)}));
  EXPECT_EQ(c.backend_pid() > 0, true);
}

TEST(PgConnect, UnsetLoginFallsBackToLibpqEnvironment) {
  COBBLE_REQUIRE_PG(server);
  ConnectionConfig c = server;
  setenv("PGUSER", server.user.c_str(), 1);
  setenv("PGPASSWORD", server.password.c_str(), 1);
  setenv("PGDATABASE", server.database.c_str(), 1);
  c.user.clear();
  c.password.clear();
  c.database.clear();
  auto conn = connect_postgres(c);
  // The variables belong to the whole process, so they are removed before the assertion: a failing
  // ASSERT_TRUE returns at once and would leave them set for later tests.
  unsetenv("PGUSER");
  unsetenv("PGPASSWORD");
  unsetenv("PGDATABASE");
  ASSERT_TRUE(conn) << conn.error();
  QueryResult r = must(*conn, "SELECT current_user::text, current_database()::text");
  EXPECT_EQ(r.rows.at(0), (Row{CellValue::text(server.user), CellValue::text(server.database)}));
}

using test_support::closed_port;
TEST(PgConnect, FailureTexts) {
  COBBLE_REQUIRE_PG(server);
  // libpq would use this variable in place of the empty password, and the "no password set" case
  // would then fail differently or not at all.
  unsetenv("PGPASSWORD");
  pgtest::ScratchRole role(server);
  struct Case {
    const char* what;
    ConnectionConfig config;
    std::string text;
  };
  // Each configuration gets one changed field below, so the failure can be put down to that field.
  ConnectionConfig wrong_password = server, no_database = server, no_password = role.login(server),
                   refused = server, unresolvable = server;
  wrong_password.password = "not the password";
  no_database.database = "cobble_no_such_db";
  no_password.password.clear();
  refused.port = closed_port();
  // The .invalid top-level domain is reserved and does not resolve, so the failure comes from name
  // lookup and not from a connection attempt.
  unresolvable.host = "no-such-host.invalid";
  const Case cases[] = {
      {"wrong password", wrong_password,
       "db error: FATAL: password authentication failed for user \"" + server.user + "\""},
      {"missing database", no_database,
       "db error: FATAL: database \"cobble_no_such_db\" does not exist"},
      {"no password set", no_password, "invalid configuration"},
      {"refused", refused, "error connecting to server"},
      {"unresolvable host", unresolvable, "error connecting to server"},
  };
  for (const Case& c : cases) {
    auto conn = connect_postgres(c.config);
    // An unexpected success has to stop here, because error() is read next.
    ASSERT_FALSE(conn) << c.what;
    EXPECT_EQ(conn.error(), c.text) << c.what;
  }
  // The role itself can log in: only the missing password failed.
  EXPECT_TRUE(connect_postgres(role.login(server)));
}

TEST(PgConnect, ServerThatNeverAnswersTimesOut) {
  COBBLE_REQUIRE_PG(server);
  // The kernel completes the handshake of a listening socket that never
  // accepts, so the client waits for a reply that does not come.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves sin_port at 0, which makes bind pick a free port. getsockname then reads back
  // the chosen port, in network byte order, hence the ntohs below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ConnectionConfig c = server;
  c.host = "127.0.0.1";
  c.port = ntohs(a.sin_port);
  const auto start = std::chrono::steady_clock::now();
  auto conn = connect_postgres(c);
  // Taken before any cleanup or check, so only the connect is measured. The monotonic clock keeps
  // changes of the system time out of it.
  const auto waited = std::chrono::steady_clock::now() - start;
  // The socket has to stay open until the connect returns, or the client would see a refusal
  // instead of silence. Closing it before the assertions keeps a failing one from leaking it.
  close(fd);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "timeout waiting for server");
  // Only a lower bound: it shows that the client waited the full timeout and did not fail early,
  // while a slow machine may take longer.
  EXPECT_GE(waited, std::chrono::seconds(kPgConnectTimeoutSeconds));
}

}  // namespace
}  // namespace cobble
