// The failure texts of the PostgreSQL engine. A server-reported error reads
// "db error: <SEVERITY>: <primary message>"; a failure of the client or the
// network reads as its class alone ("connection closed", ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libpq-fe.h>

namespace cobble {

// The text of a failed command. `result` may be null (libpq ran out of memory
// or could not send); the connection's message is classified then.
std::string pg_error_text(PGconn* conn, const PGresult* result);

// The class text of an error libpq raised itself, from its message.
std::string_view pg_client_error_class(std::string_view message, bool connection_bad);

// A server error inside a libpq message ("...failed: FATAL:  database \"x\" does
// not exist"), as "db error: FATAL: database \"x\" does not exist".
std::optional<std::string> pg_server_error_in_message(std::string_view message);

// What connecting reached before it failed, and the text that failure reads as.
struct PgConnectFailure {
  std::string_view message;     // PQerrorMessage
  bool needs_password = false;  // PQconnectionNeedsPassword
  bool reached_server = false;  // the network connection was opened
  bool authenticated = false;   // the server accepted the login
};
std::string pg_connect_error_text(const PgConnectFailure& failure);

}  // namespace cobble
