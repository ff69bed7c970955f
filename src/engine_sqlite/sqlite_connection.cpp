#include "engine_sqlite/sqlite_connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "engine_sqlite/sqlite_error.hpp"
#include "engine_sqlite/sqlite_sample.hpp"

namespace cobble {
namespace {

// Read-write, create, URI names, no SQLite mutex (only the worker thread uses
// the connection); extended result codes from the start.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(kOpenFlags == 0x8046);
constexpr int kBusyTimeoutMs = 5000;
// Virtual-machine steps between checks of a remembered stop request: frequent
// enough to stop within microseconds, rare enough to cost nothing measurable.
constexpr int kProgressSteps = 1000;

int stop_if_requested(void* handle) {
  return static_cast<const SqliteInterruptHandle*>(handle)->stop_requested() ? 1 : 0;
}

brem::Expected<SqliteConnection, std::string> open_with_settings(const char* path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path, &db, kOpenFlags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    std::string err = sqlite_error_text(db, rc);
    sqlite3_close_v2(db);
    return brem::unexpected(std::move(err));
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return SqliteConnection(db);
}

}  // namespace

void SqliteInterruptHandle::interrupt() {
  std::lock_guard lock(mu_);
  if (db_ == nullptr) return;
  if (armed_) stop_requested_.store(true, std::memory_order_relaxed);
  sqlite3_interrupt(db_);
}

void SqliteInterruptHandle::arm() {
  std::lock_guard lock(mu_);
  armed_ = true;
  stop_requested_.store(false, std::memory_order_relaxed);
}

void SqliteInterruptHandle::disarm() {
  std::lock_guard lock(mu_);
  armed_ = false;
  stop_requested_.store(false, std::memory_order_relaxed);
}

void SqliteInterruptHandle::clear() {
  std::lock_guard lock(mu_);
  db_ = nullptr;
  armed_ = false;
  stop_requested_.store(false, std::memory_order_relaxed);
}

SqliteConnection::SqliteConnection(sqlite3* db)
    : db_(db), interrupt_(std::make_shared<SqliteInterruptHandle>(db)) {
  sqlite3_progress_handler(db_, kProgressSteps, stop_if_requested, interrupt_.get());
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), interrupt_(std::move(other.interrupt_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    interrupt_ = std::move(other.interrupt_);
  }
  return *this;
}

SqliteConnection::~SqliteConnection() {
  close();
}

void SqliteConnection::close() {
  if (db_ == nullptr) return;
  // Cleared first, so no interrupt can reach a handle that is being closed.
  interrupt_->clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  interrupt_.reset();
}

brem::Expected<SqliteConnection, std::string> open_sqlite_file(const std::string& file_path) {
  // SQLite reads the path up to the first NUL byte; a longer text would open another file.
  if (file_path.find('\0') != std::string::npos) {
    return brem::unexpected(std::string("SQLite file path contains a NUL byte"));
  }
  return open_with_settings(file_path.c_str());
}

brem::Expected<SqliteConnection, std::string> open_sample_sqlite() {
  auto conn = open_with_settings(":memory:");
  if (!conn) return conn;
  if (auto loaded = load_sample_data(*conn); !loaded) return brem::unexpected(loaded.error());
  return conn;
}

}  // namespace cobble
