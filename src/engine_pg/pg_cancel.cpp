/*
 * Shares one libpq cancel handle among token copies and sends its request on the calling thread or
 * a detached one.
 */
#include "engine_pg/pg_cancel.hpp"

#include "brem/thread.hpp"

namespace cobble {

PgCancelToken PgCancelToken::from_connection(PGconn* conn) {
  PGcancel* raw = conn ? PQgetCancel(conn) : nullptr;
  if (!raw) return {};
  return PgCancelToken(std::shared_ptr<PGcancel>(raw, PQfreeCancel));
}

bool PgCancelToken::cancel_blocking() const {
  if (!token_) return false;
  char err[256];
  return PQcancel(token_.get(), err, sizeof err) == 1;
}

void PgCancelToken::cancel() const {
  if (!token_) return;
  // The captured copy keeps the handle alive after this token is gone.
  auto started = brem::spawn_named("db-pg-cancel", [token = *this] { token.cancel_blocking(); });
  if (started) started->detach();
}

}  // namespace cobble
