#include "engine_mysql/mysql_run.hpp"

#include <mysql.h>

#include <chrono>
#include <optional>

#include "brem/utf8.hpp"
#include "engine_mysql/mysql_value.hpp"

namespace cobble {
namespace {

// Reads and discards every result set after the current one. The first error
// met fails the run: a later statement that fails must not pass for success.
std::optional<std::string> discard_further_results(MYSQL* m) {
  while (mysql_more_results(m)) {
    int rc = mysql_next_result(m);
    if (rc > 0) return mysql_error_text(m);
    if (rc < 0) break;
    if (MYSQL_RES* res = mysql_use_result(m)) {
      mysql_free_result(res);  // reads the set's rows from the server, one at a time
      if (mysql_errno(m) != 0) return mysql_error_text(m);
    } else if (mysql_field_count(m) != 0) {
      return mysql_error_text(m);
    }
  }
  return std::nullopt;
}

}  // namespace

brem::Expected<QueryResult, std::string> mysql_run(MysqlConnection& connection,
                                                   std::string_view sql) {
  std::string_view text = brem::utf8::trim(sql);
  if (text.empty()) return QueryResult::empty();
  auto start = std::chrono::steady_clock::now();
  MYSQL* m = connection.handle();

  if (mysql_real_query(m, text.data(), text.size()) != 0)
    return brem::unexpected(mysql_error_text(m));

  // Streamed, never buffered whole: a million-row table must not be held in memory.
  MYSQL_RES* res = mysql_use_result(m);
  if (!res) {
    if (mysql_field_count(m) != 0) return brem::unexpected(mysql_error_text(m));
    my_ulonglong affected = mysql_affected_rows(m);
    if (auto error = discard_further_results(m)) return brem::unexpected(std::move(*error));
    QueryResult r;
    r.affected = affected == static_cast<my_ulonglong>(-1) ? 0 : static_cast<uint64_t>(affected);
    r.elapsed_ms = elapsed_ms(start);
    return r;
  }

  unsigned n = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  std::vector<std::string> columns;
  std::vector<uint8_t> type_codes;
  columns.reserve(n);
  type_codes.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    MysqlColumn c = mysql_column_meta(fields[i]);
    columns.push_back(std::move(c.name));
    type_codes.push_back(c.type_code);
  }

  RowCollector collector;
  std::optional<std::string> failure;
  for (;;) {
    MYSQL_ROW row = mysql_fetch_row(res);
    if (!row && mysql_errno(m) == 0) break;  // the end of the rows
    // With the rows full, whatever this fetch brought (a row or an error) only
    // says that the result is cut short.
    if (collector.full()) {
      collector.mark_more_rows();
      break;
    }
    if (!row) {
      failure = mysql_error_text(m);
      break;
    }
    const unsigned long* lengths = mysql_fetch_lengths(res);
    if (!collector.offer(mysql_row_to_cells(row, lengths, n, type_codes))) break;
  }
  mysql_free_result(res);  // reads and discards the rows past the limits
  if (failure) return brem::unexpected(std::move(*failure));
  if (auto error = discard_further_results(m)) return brem::unexpected(std::move(*error));

  return collector.finish(std::move(columns), start);
}

}  // namespace cobble
