// What the shared object of a server engine (PostgreSQL, MySQL) offers the
// worker, which opens it at the first connection to such a server
// (worker/server_engines.hpp). Until then neither client library, nor the
// TLS, Kerberos and LDAP libraries they bring, is loaded into the program:
// most starts never connect to a server.
//
// The worker and the engines are built together from these sources by one
// compiler, so the table passes C++ values as they are; `abi` refuses an
// object from another build whose values are laid out differently.
// Every function runs on the worker thread except `cancel`, which any thread
// may call. Failures are texts, as the engines give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "brem/expected.hpp"
#include "cells/catalog.hpp"
#include "cells/query_result.hpp"
#include "records/records.hpp"

namespace cobble {

// The name of the function each engine's shared object exports; it answers
// the engine's table, which lives as long as the program.
inline constexpr const char* kServerEngineEntry = "cobble_server_engine";

struct ServerEngineAbi {
  uint32_t version = 1;  // raised whenever the table changes
  size_t table = 0, config = 0, result = 0, catalog = 0, text = 0;
  bool operator==(const ServerEngineAbi&) const = default;
};

struct ServerEngine {
  ServerEngineAbi abi;
  // The quote character of identifiers in the engine's SQL.
  char quote = '"';
  // Opens a connection to the server the record names; the answer is closed
  // with `close`, never twice.
  brem::Expected<void*, std::string> (*connect)(const ConnectionConfig& config) = nullptr;
  void (*close)(void* connection) = nullptr;
  brem::Expected<Catalog, std::string> (*load_catalog)(void* connection) = nullptr;
  // One statement under the row and size limits.
  brem::Expected<QueryResult, std::string> (*run_sql)(void* connection,
                                                      std::string_view sql) = nullptr;
  // What stops the statement a connection is running; it stays usable
  // after the connection closed.
  std::shared_ptr<const void> (*cancel_token)(void* connection) = nullptr;
  // Starts stopping that statement on a detached thread of its own and
  // returns at once; every failure is silent.
  void (*cancel)(const void* token) = nullptr;
};

// This build's layout of what crosses between the program and an engine.
constexpr ServerEngineAbi server_engine_abi() {
  return {.version = 1,
          .table = sizeof(ServerEngine),
          .config = sizeof(ConnectionConfig),
          .result = sizeof(QueryResult),
          .catalog = sizeof(Catalog),
          .text = sizeof(std::string)};
}

using ServerEngineEntry = const ServerEngine* (*)();

// The table of an engine whose connections are `Connection`, over the
// engine's own functions: connecting, reading the catalog, running a
// statement and taking a connection's cancel token (whose cancel() starts
// the engine's cancel thread).
template <class Connection, class Token,
          brem::Expected<Connection, std::string> (*Connect)(const ConnectionConfig&),
          brem::Expected<Catalog, std::string> (*LoadCatalog)(Connection&),
          brem::Expected<QueryResult, std::string> (*Run)(Connection&, std::string_view),
          Token (*TokenOf)(const Connection&)>
constexpr ServerEngine server_engine_table(char quote) {
  return ServerEngine{
      .abi = server_engine_abi(),
      .quote = quote,
      .connect = [](const ConnectionConfig& config) -> brem::Expected<void*, std::string> {
        auto connection = Connect(config);
        if (!connection) return brem::unexpected(std::move(connection).error());
        return new Connection(std::move(*connection));
      },
      .close = [](void* connection) { delete static_cast<Connection*>(connection); },
      .load_catalog =
          [](void* connection) { return LoadCatalog(*static_cast<Connection*>(connection)); },
      .run_sql =
          [](void* connection, std::string_view sql) {
            return Run(*static_cast<Connection*>(connection), sql);
          },
      .cancel_token = [](void* connection) -> std::shared_ptr<const void> {
        return std::make_shared<const Token>(TokenOf(*static_cast<Connection*>(connection)));
      },
      .cancel = [](const void* token) { static_cast<const Token*>(token)->cancel(); },
  };
}

}  // namespace cobble
