// The PostgreSQL engine as the worker finds it in this shared object: the
// table of engine_api/server_engine.hpp over the functions of this folder.
#include "engine_api/server_engine.hpp"
#include "engine_pg/pg_catalog.hpp"
#include "engine_pg/pg_connection.hpp"
#include "engine_pg/pg_run.hpp"

namespace cobble {
namespace {

PgCancelToken token_of(const PgConnection& connection) {
  return connection.cancel_token();
}

constexpr ServerEngine kEngine = server_engine_table<PgConnection, PgCancelToken, connect_postgres,
                                                     pg_load_catalog, pg_run, token_of>('"');

}  // namespace
}  // namespace cobble

extern "C" __attribute__((visibility("default"))) const cobble::ServerEngine*
cobble_server_engine() {
  return &cobble::kEngine;
}
