/*
 * Turns SQLite result codes into text and compiles SQL into statements that finalize themselves,
 * with failures of the second worded by the first.
 */
#include "engine_sqlite/sqlite_error.hpp"

#include <climits>

namespace cobble {

std::string sqlite_error_text(sqlite3* db, int code) {
  // The return type makes a copy, needed because later calls on the connection may overwrite
  // SQLite's message.
  if (db != nullptr && sqlite3_errcode(db) == code) return sqlite3_errmsg(db);
  return sqlite3_errstr(code);
}

brem::Expected<StmtPtr, std::string> sqlite_prepare(sqlite3* db, std::string_view sql,
                                                    std::string_view* rest) {
  // SQLite takes the length as an int; refuse before it sees a text it would cut.
  if (sql.size() >= static_cast<size_t>(INT_MAX)) {
    return brem::unexpected(std::string("Error code 18: String or BLOB exceeds size limit"));
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    std::string msg = sqlite_error_text(db, rc);
    // SQLite answers -1 when the error points at no particular token.
    int offset = sqlite3_error_offset(db);
    if (rc == SQLITE_ERROR && offset >= 0) {
      msg.append(" in ").append(sql).append(" at offset ").append(std::to_string(offset));
    }
    return brem::unexpected(std::move(msg));
  }
  // For "SELECT 1; SELECT 2" the tail starts at byte 9, so `rest` becomes " SELECT 2".
  if (rest != nullptr) {
    size_t used = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
    *rest = sql.substr(used < sql.size() ? used : sql.size());
  }
  return StmtPtr(st);
}

}  // namespace cobble
