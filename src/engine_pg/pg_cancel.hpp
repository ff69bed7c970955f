// Stopping a statement from another thread: libpq's cancel object holds the
// server's address, the backend's process id and its cancel key, and sends the
// cancel request on a connection of its own.
#pragma once

#include <memory>

#include <libpq-fe.h>

namespace cobble {

class PgCancelToken {
 public:
  PgCancelToken() = default;  // cancels nothing
  // The token of an open connection; empty when libpq cannot make one.
  static PgCancelToken from_connection(PGconn* conn);

  bool valid() const { return token_ != nullptr; }
  // Starts a detached "db-pg-cancel" thread that sends the cancel request. Its
  // outcome, and a failure to start the thread, are dropped: the running
  // statement simply ends with the server's cancellation error, or does not.
  void cancel() const;
  // Sends the cancel request on the calling thread; true when it was delivered.
  bool cancel_blocking() const;

 private:
  explicit PgCancelToken(std::shared_ptr<PGcancel> token) : token_(std::move(token)) {}
  // Copies share one PGcancel, which libpq only reads while cancelling.
  std::shared_ptr<PGcancel> token_;
};

}  // namespace cobble
