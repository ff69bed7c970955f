// One open SQLite database, and the handle other threads use to interrupt it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "brem/expected.hpp"

struct sqlite3;

namespace cobble {

// Shared between the connection and every cancel handle copied from it. The
// mutex makes interrupting safe against a concurrent close: once the connection
// is closed the handle is cleared and interrupting does nothing.
class SqliteInterruptHandle {
 public:
  explicit SqliteInterruptHandle(sqlite3* db) : db_(db) {}
  SqliteInterruptHandle(const SqliteInterruptHandle&) = delete;
  SqliteInterruptHandle& operator=(const SqliteInterruptHandle&) = delete;

  // Any thread. Stops the statement the connection is running, if any.
  void interrupt();

  // Worker thread, around one statement that may be cancelled. sqlite3_interrupt
  // only reaches statements already running, so a cancel landing after the
  // statement was announced but before SQLite started it would be lost; while
  // armed, the request is remembered and the progress handler stops the statement.
  void arm();
  void disarm();
  bool stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }

  // Called by the connection right before it closes.
  void clear();

 private:
  std::mutex mu_;
  sqlite3* db_;
  bool armed_ = false;
  std::atomic<bool> stop_requested_{false};
};

// Owns the sqlite3 handle and closes it on destruction. Move-only.
class SqliteConnection {
 public:
  // Takes ownership of an open handle and installs the progress handler.
  explicit SqliteConnection(sqlite3* db);
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  sqlite3* handle() const { return db_; }
  const std::shared_ptr<SqliteInterruptHandle>& interrupt_handle() const { return interrupt_; }

 private:
  void close();

  sqlite3* db_ = nullptr;
  std::shared_ptr<SqliteInterruptHandle> interrupt_;
};

// Opens (creating when missing) the database at `file_path`, which SQLite gets
// unchanged: "file:" URIs and ":memory:" work.
brem::Expected<SqliteConnection, std::string> open_sqlite_file(const std::string& file_path);

// A fresh, private in-memory copy of the sample database.
brem::Expected<SqliteConnection, std::string> open_sample_sqlite();

}  // namespace cobble
