// The MySQL engine as the worker finds it in this shared object: the table
// of engine_api/server_engine.hpp over the functions of this folder.
#include "engine_api/server_engine.hpp"
#include "engine_mysql/mysql_cancel.hpp"
#include "engine_mysql/mysql_catalog.hpp"
#include "engine_mysql/mysql_run.hpp"

namespace cobble {
namespace {

constexpr ServerEngine kEngine =
    server_engine_table<MysqlConnection, MysqlCancelToken, connect_mysql, mysql_load_catalog,
                        mysql_run, MysqlCancelToken::from_connection>('`');

}  // namespace
}  // namespace cobble

extern "C" __attribute__((visibility("default"))) const cobble::ServerEngine*
cobble_server_engine() {
  return &cobble::kEngine;
}
