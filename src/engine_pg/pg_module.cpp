// The PostgreSQL engine as the worker finds it in this shared object: the
// table of engine_api/server_engine.hpp over the functions of this folder.
#include "engine_api/server_engine.hpp"
#include "engine_pg/pg_catalog.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"

namespace cobble {
namespace {

PgConnection& of(void* connection) {
  return *static_cast<PgConnection*>(connection);
}

brem::Expected<void*, std::string> connect(const ConnectionConfig& config) {
  auto pg = connect_postgres(config);
  if (!pg) return brem::unexpected(std::move(pg).error());
  return new PgConnection(std::move(*pg));
}

void close(void* connection) {
  delete static_cast<PgConnection*>(connection);
}

brem::Expected<Catalog, std::string> load_catalog(void* connection) {
  return pg_load_catalog(of(connection));
}

brem::Expected<QueryResult, std::string> run_sql(void* connection, std::string_view sql) {
  return pg_run(of(connection), sql);
}

std::shared_ptr<const void> cancel_token(void* connection) {
  return std::make_shared<const PgCancelToken>(of(connection).cancel_token());
}

void cancel(const void* token) {
  static_cast<const PgCancelToken*>(token)->cancel();
}

const ServerEngine kEngine{
    .abi = server_engine_abi(),
    .quote = '"',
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
