/*
 * Opens a PostgreSQL connection, keeps it for its owner, and answers what a type OID means.
 * Connecting turns the saved settings into libpq keywords, drives the handshake against one
 * deadline, and hands the finished handle to a PgConnection, which closes it on destruction. Type
 * questions go to the built-in table, then to the connection's own cache, and then to the server.
 * A lookup runs a statement on the same connection, so it has to happen between other statements.
 */
#include "engine_pg/pg_connection.hpp"

#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>

#include "engine_pg/pg_errors.hpp"

namespace cobble {
namespace {

// Closes the half-open connection on every early return while connecting, until release() passes
// it on.
struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// Accepts a whole decimal number that fits 32 bits: "23" gives 23, while "", "-1", "23x" and
// "4294967296" give nothing.
std::optional<uint32_t> parse_oid(const char* text) {
  uint32_t v = 0;
  std::string_view s(text);
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

PgConnection::PgConnection(PGconn* conn)
    : conn_(conn), cancel_(PgCancelToken::from_connection(conn)) {}

PgConnection::~PgConnection() {
  if (conn_) PQfinish(conn_);
}

// The source is left with a null handle, so its destructor skips PQfinish and the connection is
// closed once.
PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      cancel_(std::move(other.cancel_)),
      types_(std::move(other.types_)) {}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept {
  if (this != &other) {
    if (conn_) PQfinish(conn_);
    conn_ = std::exchange(other.conn_, nullptr);
    cancel_ = std::move(other.cancel_);
    types_ = std::move(other.types_);
  }
  return *this;
}

// The pointer may lead into types_, so it must not outlive this object or a move assignment to it.
const PgType* PgConnection::known_type(uint32_t oid) const {
  if (const PgType* t = pg_builtin_type(oid)) return t;
  auto it = types_.find(oid);
  return it == types_.end() ? nullptr : &it->second;
}

brem::Expected<PgType, std::string> PgConnection::look_up_type(uint32_t oid) {
  return look_up_type(oid, 0);
}

// An array's element type is resolved first by recursion, so both end up cached. The depth limit
// and the check against the type's own OID keep odd catalog rows from recursing without end; past
// the limit an array is stored as a plain type.
brem::Expected<PgType, std::string> PgConnection::look_up_type(uint32_t oid, int depth) {
  if (const PgType* t = known_type(oid)) return *t;
  const std::string param = std::to_string(oid);
  const char* values[1] = {param.c_str()};
  PgResultPtr res(PQexecParams(conn_,
                               "SELECT typname, typcategory, typelem FROM pg_catalog.pg_type "
                               "WHERE oid = $1",
                               1, nullptr, values, nullptr, nullptr, 0));
  if (!res || PQresultStatus(res.get()) != PGRES_TUPLES_OK) {
    return brem::unexpected(pg_error_text(conn_, res.get()));
  }
  PgType type;
  type.oid = oid;
  if (PQntuples(res.get()) != 1 || PQnfields(res.get()) != 3) {
    // A type gone from pg_type: shown by its number, with a placeholder.
    type.name = param;
  } else {
    type.name = PQgetvalue(res.get(), 0, 0);
    const std::string_view category = PQgetvalue(res.get(), 0, 1);
    const std::optional<uint32_t> elem = parse_oid(PQgetvalue(res.get(), 0, 2));
    // The array kind is category 'A' with an element type; a domain over an
    // array has category 'A' but no element type and keeps its placeholder.
    if (category == "A" && elem && *elem != 0 && *elem != oid && depth < 4) {
      auto element = look_up_type(*elem, depth + 1);
      if (!element) return element;
      type.is_array = true;
      type.element_oid = *elem;
      type.element_name = element->name;
    }
  }
  // Also stored when the server had no row for it: prepare in pg_run.cpp repeats until known_type
  // answers for each column. Failed queries return earlier and leave no entry.
  types_[oid] = type;
  return type;
}

std::vector<std::pair<std::string, std::string>> pg_connect_params(const ConnectionConfig& c) {
  std::vector<std::pair<std::string, std::string>> p;
  p.emplace_back("host", c.host.empty() ? "localhost" : c.host);
  p.emplace_back("port", std::to_string(c.port == 0 ? 5432 : c.port));
  // Unset values fall back to libpq's own defaults (PGUSER, the login name, ~/.pgpass).
  if (!c.user.empty()) p.emplace_back("user", c.user);
  if (!c.password.empty()) p.emplace_back("password", c.password);
  if (!c.database.empty()) p.emplace_back("dbname", c.database);
  p.emplace_back("connect_timeout", std::to_string(kPgConnectTimeoutSeconds));
  p.emplace_back("application_name", "brem-cobble");
  p.emplace_back("sslmode", "disable");
  p.emplace_back("gssencmode", "disable");
  p.emplace_back("client_encoding", "UTF8");
  return p;
}

brem::Expected<PgConnection, std::string> connect_postgres(const ConnectionConfig& config) {
  const auto params = pg_connect_params(config);
  // These pointers borrow from params, which must stay alive and unchanged until
  // PQconnectStartParams returns.
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : params) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);

  // Driven by hand rather than PQconnectdbParams so that the timeout and the
  // stage a failure happened in are known exactly, whatever libpq's wording.
  // expand_dbname 0: a database name is only ever a name, never a connection string.
  std::unique_ptr<PGconn, ConnDeleter> conn(PQconnectStartParams(keys.data(), values.data(), 0));
  if (!conn) return brem::unexpected(std::string("invalid configuration"));

  using Clock = std::chrono::steady_clock;
  // libpq does not apply connect_timeout when polled by hand, so this deadline enforces the limit.
  const auto deadline = Clock::now() + std::chrono::seconds(kPgConnectTimeoutSeconds);
  PostgresPollingStatusType st =
      PQstatus(conn.get()) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  PgConnectFailure failure;
  while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
    // Asked again each round, because libpq may switch sockets when it tries another address.
    const int fd = PQsocket(conn.get());
    if (fd < 0) {
      st = PGRES_POLLING_FAILED;
      break;
    }
    // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return brem::unexpected(std::string("timeout waiting for server"));
    pollfd p{fd, static_cast<short>(st == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;  // the deadline check above ends the wait
    if (n < 0) return brem::unexpected(std::string("error connecting to server"));
    st = PQconnectPoll(conn.get());
    // The flags stay set once reached, so a later failure still tells how far the login got.
    switch (PQstatus(conn.get())) {
      case CONNECTION_AUTH_OK:
      case CONNECTION_SETENV:
      case CONNECTION_CHECK_WRITABLE:
      case CONNECTION_CONSUME:
      case CONNECTION_CHECK_TARGET:
      case CONNECTION_CHECK_STANDBY:
      case CONNECTION_OK:
        failure.authenticated = true;
        [[fallthrough]];
      case CONNECTION_MADE:
      case CONNECTION_AWAITING_RESPONSE:
        failure.reached_server = true;
        break;
      default:
        break;
    }
  }
  if (st == PGRES_POLLING_FAILED || PQstatus(conn.get()) != CONNECTION_OK) {
    // The message is borrowed from the connection, so the text is built before conn is dropped.
    failure.message = PQerrorMessage(conn.get());
    failure.needs_password = PQconnectionNeedsPassword(conn.get()) == 1;
    return brem::unexpected(pg_connect_error_text(failure));
  }
  // libpq prints the server's notices on stderr by default; the engine logs nothing.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  return PgConnection(conn.release());
}

}  // namespace cobble
