// Opening connections: the record's settings, and the error texts of failures.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine_mysql/mysql_connection.hpp"
#include "engine_mysql/mysql_run.hpp"
#include "support/mysql_test_server.hpp"
#include "support/net.hpp"

namespace cobble {
namespace {

using testing::must_run;

using test_support::closed_port;
// The expected values come from two sides: the server reports the database and connection number
// of the session, and the connection object reports what it stored. Agreement on CONNECTION_ID()
// matters beyond this test, because the KILL test below aims at a session by
// server_connection_id().
TEST(MysqlConnect, EmptyHostIsTheLocalHostOverTcp) {
  COBBLE_REQUIRE_MYSQL(server);
  ConnectionConfig c = server;
  c.host = "";
  auto conn = connect_mysql(c);
  ASSERT_TRUE(conn) << conn.error();
  QueryResult r = must_run(*conn, "SELECT DATABASE(), CONNECTION_ID()");
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], CellValue::text(server.database));
  EXPECT_EQ(r.rows[0][1], CellValue::integer(conn->server_connection_id()));
  // The options are kept for the cancel connection, with no read or write limit.
  EXPECT_EQ(conn->options().host, "localhost");
  // EXPECT_EQ would write both operands to the log on a mismatch, so the comparison is reduced to
  // a bool first.
  EXPECT_TRUE(conn->options().password == server.password);  // never printed
  EXPECT_EQ(conn->options().read_timeout_s, 0u);
}

TEST(MysqlConnect, FailureTexts) {
  COBBLE_REQUIRE_MYSQL(server);
  struct Case {
    const char* what;
    ConnectionConfig config;
    std::vector<std::string> pieces;  // in this order
  };
  // Each copy differs from a working configuration in one field, so a failure can be put down to
  // that field.
  ConnectionConfig wrong_pw = server, no_pw = server, no_db = server, refused = server,
                   unknown_host = server;
  // Appending a character makes the password differ from the real one whatever that is, and keeps
  // it non-empty, hence "using password: YES".
  wrong_pw.password = server.password + "x";
  no_pw.password = "";
  no_db.database = testing::unique_name("cobble_absent");
  refused.port = closed_port();
  // The .invalid top-level domain is reserved and never resolves, so the lookup fails on any
  // network.
  unknown_host.host = "no-such-host.invalid";
  // The server names the client's address as it sees it, so the two 1045 cases presume a server
  // that sees this test coming from 127.0.0.1.
  const std::string user = "Access denied for user '" + server.user + "'@'127.0.0.1'";
  const Case cases[] = {
      {"wrong password",
       wrong_pw,
       {"MySqlError { ERROR 1045 (28000): ", user, "(using password: YES) }"}},
      // An empty password is not sent at all.
      {"no password", no_pw, {"MySqlError { ERROR 1045 (28000): ", user, "(using password: NO) }"}},
      {"unknown database", no_db, {"MySqlError { ERROR 1049 (42000): Unknown database", " }"}},
      {"refused port", refused, {"IoError { ", " }"}},
      {"unknown host", unknown_host, {"IoError { ", "no-such-host.invalid", " }"}},
  };
  for (const Case& c : cases) {
    auto conn = connect_mysql(c.config);
    ASSERT_FALSE(conn) << c.what;
    const std::string& e = conn.error();
    // Each search starts where the last piece ended, which enforces the order. In the 1045 cases
    // the first piece is 33 bytes long, so when it opens the text the user must be found at offset
    // 33 or later.
    size_t at = 0;
    for (const std::string& piece : c.pieces) {
      size_t found = e.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": \"" << piece << "\" in " << e;
      // A missing piece leaves the position alone, so the remaining pieces are still checked and
      // reported.
      if (found != std::string::npos) at = found + piece.size();
    }
    // The search for " }" accepts one in mid-text; this check makes sure nothing follows the
    // closing brace.
    EXPECT_TRUE(e.ends_with(" }")) << e;
  }
}

TEST(MysqlConnect, ServerClosingTheConnectionIsIoError) {
  COBBLE_REQUIRE_MYSQL(server);
  auto conn = connect_mysql(server);
  // A second session is needed because the first has to be ended from outside while its client
  // still believes it is open.
  auto other = connect_mysql(server);
  ASSERT_TRUE(conn && other);
  must_run(*other, "KILL CONNECTION " + std::to_string(conn->server_connection_id()));
  auto r = mysql_run(*conn, "SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("IoError { ")) << r.error();
  // The client does not reconnect behind the user's back.
  auto again = mysql_run(*conn, "SELECT 1");
  // A silent reconnect would let this second SELECT 1 succeed, on a new session without the old
  // one's settings, temporary tables or open transaction.
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().starts_with("IoError { ")) << again.error();
}

// Port 0 means 3306: a listener there sees the client arrive.
TEST(MysqlConnect, PortZeroIs3306) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Lets bind succeed while earlier connections on this port still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(3306);
  // 3306 is the server's default port, so a local server may hold it. Listening starts before the
  // client runs, so a connection arriving ahead of accept() waits in the queue and is not refused.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    GTEST_SKIP() << "port 3306 of 127.0.0.1 is taken on this machine";
  }
  // connect_mysql blocks until it gets a greeting or loses the connection, so another thread has
  // to accept and hang up.
  std::thread acceptor([fd] {
    int c = accept(fd, nullptr, nullptr);
    if (c >= 0) close(c);  // hang up at once, before any greeting
  });
  ConnectionConfig c = ConnectionConfig::create("p0", EngineKind::Mysql);
  // The listener is bound to the IPv4 loopback only, and a host name could resolve to another
  // address.
  c.host = "127.0.0.1";
  c.port = 0;
  auto conn = connect_mysql(c);
  // The join comes before close(fd), which the thread still uses, and before the assertions: a
  // fatal one returns at once, and destroying a joinable std::thread terminates the process.
  acceptor.join();
  close(fd);
  ASSERT_FALSE(conn);
  // Reached the listener (lost during the handshake) rather than being refused.
  EXPECT_TRUE(conn.error().starts_with("IoError { Lost connection")) << conn.error();
}

TEST(MysqlConnect, LocalInfileIsOff) {
  COBBLE_REQUIRE_MYSQL(server);
  testing::ScratchDatabase db(server);
  auto conn = db.connect();
  ASSERT_TRUE(conn) << conn.error();
  must_run(*conn, "CREATE TABLE li (line TEXT)");
  // The statement is tried alone and behind a SELECT, where its error arrives only after a first
  // result set that succeeded.
  for (const char* sql : {"LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE li",
                          "SELECT 1; LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE li"}) {
    auto r = mysql_run(*conn, sql);
    ASSERT_FALSE(r) << sql;
    // The client never offered the capability, so the server refuses the statement.
    EXPECT_TRUE(r.error().starts_with("MySqlError { ERROR 4166 (HY000): ")) << r.error();
  }
  // Zero rows shows that neither attempt loaded anything, and the query itself shows that the
  // connection outlived both errors.
  EXPECT_EQ(must_run(*conn, "SELECT COUNT(*) FROM li").rows[0][0], CellValue::integer(0));
}

}  // namespace
}  // namespace cobble
