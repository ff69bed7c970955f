// A connection to a MySQL-protocol server through MariaDB Connector/C, the
// options it is opened with, and the error texts of the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "records/records.hpp"

struct st_mysql;  // MYSQL of <mysql.h>

namespace cobble {

// Where and how a connection is opened. Kept with the connection so that a
// second one (the cancel connection) can reach the same server; it holds the
// password, so it lives in memory only and is never printed.
struct MysqlOptions {
  std::string host;  // never empty: a record without host means the local host
  uint16_t port = 3306;
  std::optional<std::string> user;      // absent: the client's default
  std::optional<std::string> password;  // absent: no password is sent
  std::optional<std::string> database;  // absent: no current database
  unsigned connect_timeout_s = 10;
  unsigned read_timeout_s = 0;  // 0: no limit, so a statement may run indefinitely
  unsigned write_timeout_s = 0;

  // Empty texts become absent, port 0 becomes 3306, an empty host the local host.
  static MysqlOptions from_config(const ConnectionConfig& config);
};

// An open connection; closes it on destruction. Move-only. Used by one thread
// at a time (the worker).
class MysqlConnection {
 public:
  MysqlConnection(MysqlConnection&& other) noexcept;
  MysqlConnection& operator=(MysqlConnection&& other) noexcept;
  MysqlConnection(const MysqlConnection&) = delete;
  MysqlConnection& operator=(const MysqlConnection&) = delete;
  ~MysqlConnection();

  st_mysql* handle() const { return mysql_; }
  const MysqlOptions& options() const { return options_; }
  // The server's id of this connection, from its greeting (what KILL QUERY names).
  uint32_t server_connection_id() const;

 private:
  friend brem::Expected<MysqlConnection, std::string> open_mysql(const MysqlOptions& options);
  MysqlConnection(st_mysql* mysql, MysqlOptions options)
      : mysql_(mysql), options_(std::move(options)) {}

  st_mysql* mysql_ = nullptr;
  MysqlOptions options_;
};

// Opens a connection with exactly these options: always over TCP (an empty
// host never means a socket), no TLS requested, local-infile off, several
// statements per text allowed.
brem::Expected<MysqlConnection, std::string> open_mysql(const MysqlOptions& options);

// Opens the connection a saved record describes.
brem::Expected<MysqlConnection, std::string> connect_mysql(const ConnectionConfig& config);

// "MySqlError { ERROR <code> (<SQLSTATE>): <message> }" for errors the server
// reported, "IoError { <message> }" for network failures and
// "DriverError { <message> }" for every other failure of the client.
std::string mysql_format_error(unsigned code, std::string_view sqlstate, std::string_view message);
// The last error of a connection in that form.
std::string mysql_error_text(st_mysql* mysql);

}  // namespace cobble
