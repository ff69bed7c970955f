#include "engine_sqlite/sqlite_run.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstring>

#include "brem/utf8.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_error.hpp"

namespace cobble {
namespace {

using brem::unexpected;
using Clock = std::chrono::steady_clock;

// Whatever follows the first statement may hold semicolons, blanks and comments
// only. Errors quote the remaining text, not the whole.
brem::Expected<void, std::string> only_one_statement(sqlite3* db, std::string_view rest) {
  while (!rest.empty()) {
    std::string_view after;
    auto st = sqlite_prepare(db, rest, &after);
    if (!st) return unexpected(std::move(st).error());
    if (*st) return unexpected(std::string("Multiple statements provided"));
    if (after.size() >= rest.size()) break;  // SQLite consumed nothing more
    rest = after;
  }
  return {};
}

brem::Expected<void, std::string> no_parameters(sqlite3_stmt* st) {
  int needed = sqlite3_bind_parameter_count(st);
  if (needed == 0) return {};
  return unexpected("Wrong number of parameters passed to query. Got 0, needed " +
                    std::to_string(needed));
}

// Most cell text is ASCII; checking eight bytes at a time keeps the full
// validation for the texts that need it.
bool valid_utf8(std::string_view bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (word & 0x8080808080808080ull) return brem::utf8::valid(bytes.substr(i));
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) & 0x80) return brem::utf8::valid(bytes.substr(i));
  }
  return true;
}

// Builds the cell in place: the row is created with Null cells. One
// sqlite3_column_value per cell instead of a sqlite3_column_* call per access;
// on a connection without SQLite's mutex both read the same value. Answers the
// cell's approx_size, so the row's size needs no second pass.
uint64_t read_cell(sqlite3_stmt* st, int col, CellValue& cell) {
  sqlite3_value* v = sqlite3_column_value(st, col);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      cell.value.emplace<int64_t>(sqlite3_value_int64(v));
      return 8;
    case SQLITE_FLOAT:
      cell.value.emplace<double>(sqlite3_value_double(v));
      return 8;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
      std::string_view bytes;  // stays empty if SQLite ran out of memory converting it
      if (text != nullptr) bytes = {text, static_cast<size_t>(sqlite3_value_bytes(v))};
      const bool valid = valid_utf8(bytes);
      if (valid && bytes.size() <= kMaxCellTextBytes) {
        // The common case, copied once into place.
        cell.value.emplace<CellValue::Text>(CellValue::Text{std::string(bytes)});
        return bytes.size();
      }
      std::string& out = cell.value.emplace<CellValue::Text>().text;
      out = truncate_cell_text(valid ? std::string(bytes) : brem::utf8::sanitize(bytes));
      return out.size();
    }
    case SQLITE_BLOB:
      cell.value.emplace<CellValue::Bytes>(
          CellValue::Bytes{static_cast<uint64_t>(sqlite3_value_bytes(v))});
      return 0;
    default:
      return 0;
  }
}

// A statement without result columns: step once for its effect.
brem::Expected<QueryResult, std::string> execute(sqlite3* db, sqlite3_stmt* st,
                                                 Clock::time_point start) {
  // A text of comments only prepares to no statement at all.
  if (st == nullptr) return unexpected(sqlite_error_text(db, SQLITE_MISUSE));
  if (auto p = no_parameters(st); !p) return unexpected(std::move(p).error());

  const int64_t total_before = sqlite3_total_changes64(db);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    sqlite3_reset(st);
    return unexpected(std::string("Execute returned results - did you mean to call query?"));
  }
  if (rc != SQLITE_DONE) return unexpected(sqlite_error_text(db, rc));
  rc = sqlite3_reset(st);
  if (rc != SQLITE_OK) return unexpected(sqlite_error_text(db, rc));

  QueryResult r;
  // sqlite3_changes64 keeps the count of the last statement that changed rows,
  // so a CREATE after a DELETE would repeat the DELETE's count; the total
  // tells whether this statement changed anything.
  r.affected = sqlite3_total_changes64(db) == total_before
                   ? 0
                   : static_cast<uint64_t>(sqlite3_changes64(db));
  r.elapsed_ms = elapsed_ms(start);
  return r;
}

brem::Expected<QueryResult, std::string> query(sqlite3* db, sqlite3_stmt* st, int ncol,
                                               Clock::time_point start) {
  std::vector<std::string> columns;
  columns.reserve(static_cast<size_t>(ncol));
  for (int i = 0; i < ncol; ++i) columns.push_back(sqlite_column_name(st, i));
  if (auto p = no_parameters(st); !p) return unexpected(std::move(p).error());

  RowCollector rows;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return unexpected(sqlite_error_text(db, rc));
    if (rows.full()) {
      rows.mark_more_rows();
      break;
    }
    Row row(static_cast<size_t>(ncol));
    uint64_t size = 0;
    for (int i = 0; i < ncol; ++i) size += read_cell(st, i, row[static_cast<size_t>(i)]);
    if (!rows.offer(std::move(row), size)) break;
  }
  return rows.finish(std::move(columns), start);
}

}  // namespace

std::string sqlite_column_name(sqlite3_stmt* stmt, int index) {
  const char* name = sqlite3_column_name(stmt, index);
  if (name == nullptr || !brem::utf8::valid(name)) return "?";
  return name;
}

brem::Expected<QueryResult, std::string> sqlite_run(SqliteConnection& conn, std::string_view sql) {
  std::string_view text = brem::utf8::trim(sql);
  if (text.empty()) return QueryResult::empty();
  const Clock::time_point start = Clock::now();
  sqlite3* db = conn.handle();

  std::string_view rest;
  auto prepared = sqlite_prepare(db, text, &rest);
  if (!prepared) return unexpected(std::move(prepared).error());
  StmtPtr st = std::move(*prepared);
  if (auto one = only_one_statement(db, rest); !one) return unexpected(std::move(one).error());

  int ncol = st ? sqlite3_column_count(st.get()) : 0;
  if (ncol == 0) return execute(db, st.get(), start);
  return query(db, st.get(), ncol, start);
}

}  // namespace cobble
