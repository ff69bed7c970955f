// Stopping the statement the worker is running, from the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "brem/uuid.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "worker/server_engines.hpp"

namespace cobble {

// How to stop whatever statement one live connection is running. Copies act on
// the same connection.
struct CancelHandle {
  // Interrupts the connection directly, on the calling thread.
  struct Sqlite {
    std::shared_ptr<SqliteInterruptHandle> interrupt;
  };
  // One alternative per engine; an engine adds its alternative here and its
  // branch in each function of cancel.cpp.
  // Sends the server's cancel request from a detached "db-pg-cancel" thread.
  struct Postgres {
    ServerCancel token;
  };
  // Kills the statement over a second connection, from a thread of its own.
  struct Mysql {
    ServerCancel token;
  };
  std::variant<Sqlite, Postgres, Mysql> engine;

  // Starts stopping the connection's running statement; reports nothing.
  void cancel() const;
  // Worker thread, around the statement this handle is published for: a cancel
  // that arrives in between, even before the engine has really started the
  // statement, stops it.
  void arm() const;
  void disarm() const;
};

struct RunningStatement {
  CancelHandle handle;
  brem::Uuid connection_id;
  uint64_t query_id = 0;
};

// The statement the worker is running, shared by the worker and the window
// thread. The lock is held only to publish, clear, or compare and copy; never
// while a statement runs or a cancel is carried out. (A C++ mutex is never
// poisoned, so there is only the healthy path.)
class CancelSlot {
 public:
  // Worker: before the statement runs; replaces whatever was there.
  void publish(RunningStatement running);
  // Worker: after the statement; empties the slot only if it still holds this statement.
  void clear(const brem::Uuid& connection_id, uint64_t query_id);
  // Window thread: cancels only when the slot holds exactly this statement.
  // True when a cancel was started.
  bool cancel(const brem::Uuid& connection_id, uint64_t query_id);

 private:
  std::mutex mu_;
  std::optional<RunningStatement> running_;
};

}  // namespace cobble
