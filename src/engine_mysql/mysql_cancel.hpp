// Stopping the statement that a MySQL connection is running, from another
// thread, by killing it over a second connection.
#pragma once

#include <cstdint>

#include "engine_mysql/mysql_connection.hpp"

namespace cobble {

// What a cancel needs: a copy of the live connection's options (password
// included, memory only) and the server's id of that connection. Copyable;
// every copy acts on the same server connection.
struct MysqlCancelToken {
  MysqlOptions opts;
  uint32_t connection_id = 0;

  static MysqlCancelToken from_connection(const MysqlConnection& connection);

  // Starts a detached "db-mysql-cancel" thread that opens a connection of its
  // own, sends KILL QUERY for the connection id and closes. Returns at once;
  // every failure (no thread, no connection, a refused KILL) is silent.
  void cancel() const;
};

// How long the cancel connection may take to connect, read or write, so a
// hung server cannot keep a cancel thread (and its password copy) forever.
inline constexpr unsigned kMysqlCancelTimeoutSeconds = 10;

// The options of the cancel connection: the live connection's, with connect,
// read and write each limited to kMysqlCancelTimeoutSeconds.
MysqlOptions mysql_cancel_options(MysqlOptions live);

// The statement the cancel connection sends: "KILL QUERY <id>".
std::string mysql_kill_statement(uint32_t connection_id);

}  // namespace cobble
