/*
 * Cancels a running MySQL statement from outside its connection. A token copies the live
 * connection's options and server-side id, and cancel() hands both to a detached thread. That
 * thread opens a short-lived second connection with tighter timeouts and sends the kill statement
 * over it.
 */
#include "engine_mysql/mysql_cancel.hpp"

#include <mysql.h>

#include "brem/thread.hpp"

namespace cobble {
namespace {

void kill_query(const MysqlOptions& opts, uint32_t connection_id) {
  auto conn = open_mysql(mysql_cancel_options(opts));
  if (!conn) return;
  MYSQL* m = conn->handle();
  std::string sql = mysql_kill_statement(connection_id);
  if (mysql_real_query(m, sql.data(), sql.size()) == 0) {
    if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  }
  // The connection closes when `conn` goes; its result or error is of no interest.
}

}  // namespace

MysqlCancelToken MysqlCancelToken::from_connection(const MysqlConnection& connection) {
  return MysqlCancelToken{connection.options(), connection.server_connection_id()};
}

MysqlOptions mysql_cancel_options(MysqlOptions live) {
  live.connect_timeout_s = kMysqlCancelTimeoutSeconds;
  live.read_timeout_s = kMysqlCancelTimeoutSeconds;
  live.write_timeout_s = kMysqlCancelTimeoutSeconds;
  return live;
}

std::string mysql_kill_statement(uint32_t connection_id) {
  // KILL QUERY ends the running statement but leaves the connection open; a plain KILL would close
  // the connection as well.
  return "KILL QUERY " + std::to_string(connection_id);
}

void MysqlCancelToken::cancel() const {
  // The lambda captures copies instead of `this`, because the detached thread may outlive the
  // token.
  auto thread = brem::spawn_named("db-mysql-cancel",
                                  [opts = opts, id = connection_id]() { kill_query(opts, id); });
  if (thread) thread->detach();
}

}  // namespace cobble
