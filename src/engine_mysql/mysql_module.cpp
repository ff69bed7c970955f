// The MySQL engine as the worker finds it in this shared object: the
// table of engine_api/server_engine.hpp over the functions of this folder.
#include "engine_api/server_engine.hpp"
#include "engine_mysql/mysql_cancel.hpp"
#include "engine_mysql/mysql_catalog.hpp"
#include "engine_mysql/mysql_run.hpp"

namespace cobble {
namespace {

MysqlConnection& of(void* connection) {
  return *static_cast<MysqlConnection*>(connection);
}

brem::Expected<void*, std::string> connect(const ConnectionConfig& config) {
  auto server = connect_mysql(config);
  if (!server) return brem::unexpected(std::move(server).error());
  return new MysqlConnection(std::move(*server));
}

void close(void* connection) {
  delete static_cast<MysqlConnection*>(connection);
}

brem::Expected<Catalog, std::string> load_catalog(void* connection) {
  return mysql_load_catalog(of(connection));
}

brem::Expected<QueryResult, std::string> run_sql(void* connection, std::string_view sql) {
  return mysql_run(of(connection), sql);
}

std::shared_ptr<const void> cancel_token(void* connection) {
  return std::make_shared<const MysqlCancelToken>(
      MysqlCancelToken::from_connection(of(connection)));
}

void cancel(const void* token) {
  static_cast<const MysqlCancelToken*>(token)->cancel();
}

const ServerEngine kEngine{
    .abi = server_engine_abi(),
    .quote = '`',
    .connect = connect,
    .close = close,
    .load_catalog = load_catalog,
    .run_sql = run_sql,
    .cancel_token = cancel_token,
    .cancel = cancel,
};

}  // namespace
}  // namespace cobble

extern "C" __attribute__((visibility("default"))) const cobble::ServerEngine*
cobble_server_engine() {
  return &cobble::kEngine;
}
