// One open PostgreSQL connection over libpq, blocking, without TLS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libpq-fe.h>

#include "brem/expected.hpp"
#include "engine_pg/pg_cancel.hpp"
#include "engine_pg/pg_types.hpp"
#include "records/records.hpp"

namespace cobble {

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
// A result of libpq, cleared when dropped.
using PgResultPtr = std::unique_ptr<PGresult, PgResultDeleter>;

// Owns the PGconn (closed on destruction), its cancel token and the types
// looked up on the server so far.
class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(PgConnection&& other) noexcept;
  PgConnection& operator=(PgConnection&& other) noexcept;
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  PGconn* raw() const { return conn_; }
  bool is_open() const { return conn_ != nullptr; }
  // A copy usable from any thread; it stays valid after the connection closes.
  PgCancelToken cancel_token() const { return cancel_; }
  int backend_pid() const { return conn_ ? PQbackendPID(conn_) : 0; }

  // The type with this OID when it is known without asking the server.
  const PgType* known_type(uint32_t oid) const;
  // Asks pg_type for the name, category and element type, and caches the
  // answer for the life of the connection. This runs a statement, which
  // replaces the session's unnamed prepared statement.
  brem::Expected<PgType, std::string> look_up_type(uint32_t oid);

 private:
  friend brem::Expected<PgConnection, std::string> connect_postgres(const ConnectionConfig&);
  explicit PgConnection(PGconn* conn);
  brem::Expected<PgType, std::string> look_up_type(uint32_t oid, int depth);

  PGconn* conn_ = nullptr;
  PgCancelToken cancel_;
  std::unordered_map<uint32_t, PgType> types_;
};

// The libpq connection keywords and values for a saved connection.
std::vector<std::pair<std::string, std::string>> pg_connect_params(const ConnectionConfig& config);

// How long opening the connection, login included, may take.
inline constexpr int kPgConnectTimeoutSeconds = 10;

brem::Expected<PgConnection, std::string> connect_postgres(const ConnectionConfig& config);

}  // namespace cobble
