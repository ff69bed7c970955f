/*
 * Opens MySQL connections and turns client library errors into text. A ConnectionConfig becomes
 * MysqlOptions with defaults filled in, and open_mysql sets the options on a new handle, connects
 * and wraps it in a MysqlConnection. That object is the sole owner of the handle and closes it
 * when destroyed. It also keeps the options, from which a cancel can open a second connection.
 */
#include "engine_mysql/mysql_connection.hpp"

#include <errmsg.h>
#include <mysql.h>

#include <utility>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

// mysql_init is not safe to run concurrently before the library has been set
// up once; the worker and cancel threads may both be first.
bool library_ready() {
  // The static is initialised once even when threads race for it. A failure is remembered too, so
  // later calls to open_mysql fail as well.
  static const bool ready = mysql_library_init(0, nullptr, nullptr) == 0;
  return ready;
}

bool is_client_error(unsigned code) {
  return (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) ||
         (code >= CER_MIN_ERROR && code <= CER_MAX_ERROR);
}

bool is_network_error(unsigned code) {
  switch (code) {
    case CR_SOCKET_CREATE_ERROR:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_IPSOCK_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_TCP_CONNECTION:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_ERR_NET_READ:
    case CR_ERR_NET_WRITE:
      return true;
    default:
      return false;
  }
}

// Null tells the client library that the value was not given. The pointer borrows from the
// optional, which must outlive the call using it.
const char* or_null(const std::optional<std::string>& s) {
  return s ? s->c_str() : nullptr;
}

}  // namespace

// Empty fields stay unset in the options, so or_null later passes null for them. An empty host and
// port 0 become localhost and 3306.
MysqlOptions MysqlOptions::from_config(const ConnectionConfig& config) {
  MysqlOptions o;
  o.host = config.host.empty() ? "localhost" : config.host;
  o.port = config.port == 0 ? 3306 : config.port;
  if (!config.user.empty()) o.user = config.user;
  if (!config.password.empty()) o.password = config.password;
  if (!config.database.empty()) o.database = config.database;
  return o;
}

// The source is left with a null handle, so only one of the two objects closes it.
MysqlConnection::MysqlConnection(MysqlConnection&& other) noexcept
    : mysql_(std::exchange(other.mysql_, nullptr)), options_(std::move(other.options_)) {}

MysqlConnection& MysqlConnection::operator=(MysqlConnection&& other) noexcept {
  // Without this test a self-move would close the handle and then keep the dangling pointer.
  if (this != &other) {
    if (mysql_) mysql_close(mysql_);
    mysql_ = std::exchange(other.mysql_, nullptr);
    options_ = std::move(other.options_);
  }
  return *this;
}

MysqlConnection::~MysqlConnection() {
  if (mysql_) mysql_close(mysql_);
}

uint32_t MysqlConnection::server_connection_id() const {
  // Needs an object that still owns its handle; a moved-from one holds null.
  return static_cast<uint32_t>(mysql_thread_id(mysql_));
}

brem::Expected<MysqlConnection, std::string> open_mysql(const MysqlOptions& options) {
  if (!library_ready())
    return brem::unexpected(std::string("DriverError { client library initialisation failed }"));
  MYSQL* m = mysql_init(nullptr);
  if (!m) return brem::unexpected(std::string("DriverError { out of memory }"));

  unsigned protocol = MYSQL_PROTOCOL_TCP;
  // Without this, the client library on Unix would use a socket file for "localhost", ignoring the
  // host and port set here.
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
  unsigned connect_timeout = options.connect_timeout_s;
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  // Zero leaves the library's own read timeout in place; the write timeout below works the same
  // way.
  if (options.read_timeout_s > 0) {
    unsigned t = options.read_timeout_s;
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &t);
  }
  if (options.write_timeout_s > 0) {
    unsigned t = options.write_timeout_s;
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &t);
  }
  // A server may otherwise ask the client for any file it can read (LOAD DATA
  // LOCAL INFILE). The option needs a pointer to 0: a null pointer turns it on.
  unsigned local_infile = 0;
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &local_infile);

  if (!mysql_real_connect(m, options.host.c_str(), or_null(options.user), or_null(options.password),
                          or_null(options.database), options.port, nullptr,
                          CLIENT_MULTI_STATEMENTS)) {
    // The error text lives in the handle, so it is copied out before the handle is closed.
    std::string error = mysql_error_text(m);
    mysql_close(m);
    return brem::unexpected(std::move(error));
  }
  return MysqlConnection(m, options);
}

brem::Expected<MysqlConnection, std::string> connect_mysql(const ConnectionConfig& config) {
  return open_mysql(MysqlOptions::from_config(config));
}

// Server errors keep their number and state: code 1045 with state 28000 gives "MySqlError { ERROR
// 1045 (28000): ... }". Codes from the client library's own ranges, and 0, carry only the message,
// under IoError for the listed network codes and DriverError for the rest. An empty message with
// code 0 gives "DriverError { unknown error }".
std::string mysql_format_error(unsigned code, std::string_view sqlstate, std::string_view message) {
  std::string text = brem::utf8::sanitize(message);
  if (code != 0 && !is_client_error(code)) {
    return "MySqlError { ERROR " + std::to_string(code) + " (" + brem::utf8::sanitize(sqlstate) +
           "): " + text + " }";
  }
  if (text.empty()) text = "unknown error";
  if (is_network_error(code)) return "IoError { " + text + " }";
  return "DriverError { " + text + " }";
}

std::string mysql_error_text(st_mysql* mysql) {
  return mysql_format_error(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql));
}

}  // namespace cobble
