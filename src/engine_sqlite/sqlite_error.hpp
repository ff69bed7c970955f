// How SQLite failures read, and the prepared-statement helpers that produce them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "brem/expected.hpp"

namespace cobble {

// The connection's message when its last error is `code`, otherwise SQLite's
// fixed English text of `code`.
std::string sqlite_error_text(sqlite3* db, int code);

struct StmtFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Prepares the first statement of `sql`; `rest` receives the text after it. A
// null statement means the text held no statement (blanks, comments,
// semicolons). Syntax-like errors name the text and the offset SQLite reports.
brem::Expected<StmtPtr, std::string> sqlite_prepare(sqlite3* db, std::string_view sql,
                                                    std::string_view* rest);

}  // namespace cobble
