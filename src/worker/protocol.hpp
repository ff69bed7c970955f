// The messages between the window thread and the "db-worker" thread. Every
// request but Shutdown gets exactly one reply, in request order; every reply
// carries the connection id of its request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "brem/expected.hpp"
#include "brem/uuid.hpp"
#include "cells/catalog.hpp"
#include "cells/query_result.hpp"
#include "records/records.hpp"

namespace cobble {

struct WorkerRequest {
  // The whole record, its password already filled in.
  struct Connect {
    ConnectionConfig config;
  };
  struct RunQuery {
    std::string sql;
    brem::Uuid connection_id;
    uint64_t query_id = 0;
  };
  struct BrowseTable {
    std::string schema;
    std::string table;
    brem::Uuid connection_id;
    uint64_t limit = 0;
    uint64_t offset = 0;
  };
  // Closes the live connection and opens none, so the server ends its
  // session (rolling back what it left open). connection_id names the
  // connection the live one was opened for.
  struct Disconnect {
    brem::Uuid connection_id;
  };
  struct Shutdown {};

  using Variant = std::variant<Connect, RunQuery, BrowseTable, Disconnect, Shutdown>;
  Variant value;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
  WorkerRequest(T&& v) : value(std::forward<T>(v)) {}
};

struct WorkerResponse {
  struct Connected {
    brem::Uuid connection_id;
    std::string name;
    Catalog catalog;  // empty when reading it failed
    // Why reading the catalog failed; none when it was read. The connection
    // is open either way.
    std::optional<std::string> catalog_error = std::nullopt;
  };
  struct ConnectFailed {
    brem::Uuid connection_id;
    std::string name;
    std::string error;
  };
  struct QueryFinished {
    brem::Uuid connection_id;
    uint64_t query_id = 0;
    brem::Expected<QueryResult, std::string> result;
    // A fresh catalog, only after a statement that succeeded without returning rows.
    std::optional<Catalog> catalog;
  };
  struct TablePage {
    brem::Uuid connection_id;
    std::string schema;
    std::string table;
    uint64_t offset = 0;
    brem::Expected<QueryResult, std::string> result;
  };

  // The live connection is closed; the worker holds none.
  struct Disconnected {
    brem::Uuid connection_id;
  };

  using Variant = std::variant<Connected, ConnectFailed, QueryFinished, TablePage, Disconnected>;
  Variant value;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
  WorkerResponse(T&& v) : value(std::forward<T>(v)) {}
};

}  // namespace cobble
