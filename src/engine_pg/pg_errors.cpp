/*
 * Reduces libpq failures to short, stable texts. Command errors are read from the result's fields
 * when an SQLSTATE is present; otherwise the connection's message is searched for a server error,
 * and what remains is classed by known phrases. Connection failures share that search but also use
 * the progress recorded during the handshake. Phrase matching relies on libpq's English wording,
 * so an unfamiliar message falls through to a general class.
 */
#include "engine_pg/pg_errors.hpp"

namespace cobble {
namespace {

bool has(std::string_view s, std::string_view needle) {
  return s.find(needle) != s.npos;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

// The first matching group wins, so a message that mentions both a closed connection and a failed
// send reads as "connection closed". Unmatched text is decided by the connection's state.
std::string_view pg_client_error_class(std::string_view m, bool connection_bad) {
  if (has(m, "server closed the connection") || has(m, "no connection to the server") ||
      has(m, "connection pointer is NULL")) {
    return "connection closed";
  }
  if (has(m, "could not send data") || has(m, "could not receive data")) {
    return "error communicating with the server";
  }
  if (has(m, "unexpected response from server") || has(m, "lost synchronization") ||
      has(m, "arrived from server while idle") || has(m, "unexpected message")) {
    return "unexpected message from server";
  }
  if (has(m, "insufficient data in") || has(m, "extraneous data in") ||
      has(m, "unexpected field count") || has(m, "do not agree with length")) {
    return "error parsing response from server";
  }
  return connection_bad ? "connection closed" : "error communicating with the server";
}

std::string pg_error_text(PGconn* conn, const PGresult* result) {
  // Errors the server reports always carry an SQLSTATE; libpq's own never do.
  if (result && PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
    // Severity and primary message are each skipped when absent or empty, which can leave plain
    // "db error".
    const char* sev = PQresultErrorField(result, PG_DIAG_SEVERITY);
    if (!sev) sev = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    std::string out = "db error";
    if (sev && *sev) {
      out += ": ";
      out += sev;
    }
    if (primary && *primary) {
      out += ": ";
      out += primary;
    }
    return out;
  }
  // A server's farewell (FATAL, then the connection closes) reaches libpq
  // outside any result: it is only in the connection's message.
  const std::string_view conn_message = conn ? PQerrorMessage(conn) : "";
  // The connection's message is searched before the result's own text is classified, so a server
  // error found there takes precedence.
  if (auto server = pg_server_error_in_message(conn_message)) return *server;
  std::string_view message = result ? PQresultErrorMessage(result) : "";
  if (message.empty()) message = conn_message;
  const bool bad = !conn || PQstatus(conn) == CONNECTION_BAD;
  return std::string(pg_client_error_class(message, bad));
}

std::optional<std::string> pg_server_error_in_message(std::string_view message) {
  // libpq writes a server error as "SEVERITY:  primary", two spaces after the
  // colon, behind its own "connection to server at ... failed: ".
  while (!message.empty()) {
    const size_t eol = message.find('\n');
    std::string_view line = message.substr(0, eol);
    message = eol == message.npos ? std::string_view() : message.substr(eol + 1);
    const size_t mark = line.find(":  ");
    // A mark at 0 has no severity before it, and skipping it also keeps mark - 1 from wrapping.
    if (mark == line.npos || mark == 0) continue;
    // In "connection to server failed: FATAL:  role missing", mark is the colon after FATAL and
    // this search finds the one after "failed", leaving "FATAL" as the severity.
    const size_t before = line.rfind(": ", mark - 1);
    const size_t sev_start = before == line.npos ? 0 : before + 2;
    const std::string_view sev = line.substr(sev_start, mark - sev_start);
    const std::string_view primary = trim_end(line.substr(mark + 3));
    if (sev.empty() || has(sev, ":")) continue;
    std::string out = "db error: ";
    out += sev;
    out += ": ";
    out += primary;
    return out;
  }
  return std::nullopt;
}

// The order matters: a missing password is reported as configuration even if the message also
// holds a server error, and a server error outranks the guesses drawn from progress and phrases.
std::string pg_connect_error_text(const PgConnectFailure& f) {
  if (f.needs_password) return "invalid configuration";
  if (auto server = pg_server_error_in_message(f.message)) return *server;
  if (!f.reached_server) return "error connecting to server";
  if (has(f.message, "server closed the connection")) return "connection closed";
  if (has(f.message, "expected authentication request") || has(f.message, "unexpected message") ||
      has(f.message, "lost synchronization")) {
    return "unexpected message from server";
  }
  if (has(f.message, "could not send") || has(f.message, "could not receive")) {
    return "error communicating with the server";
  }
  return f.authenticated ? "error communicating with the server" : "authentication error";
}

}  // namespace cobble
