/*
 * Runs a server-side prepared statement with one text parameter and collects its whole result as
 * optional texts. Preparing creates the client's statement handle, and one MysqlStatement then
 * owns it until it is destroyed or overwritten by a move. Each run binds the parameter, executes,
 * binds one buffer per column, fetches until the rows end and frees the result, which leaves the
 * handle ready to execute again.
 */
#include "engine_mysql/mysql_statement.hpp"

#include <mysql.h>

#include <utility>

namespace cobble {
namespace {

std::string stmt_error_text(MYSQL_STMT* s) {
  return mysql_format_error(mysql_stmt_errno(s), mysql_stmt_sqlstate(s), mysql_stmt_error(s));
}

// Where one result column's value lands.
struct Slot {
  std::string buffer;
  // Byte length of the whole value, which can exceed what the buffer received.
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

}  // namespace

brem::Expected<MysqlStatement, std::string> MysqlStatement::prepare(MysqlConnection& connection,
                                                                    std::string_view sql) {
  MYSQL_STMT* s = mysql_stmt_init(connection.handle());
  // Without a statement handle there is nothing but the connection to ask for the error.
  if (!s) return brem::unexpected(mysql_error_text(connection.handle()));
  if (mysql_stmt_prepare(s, sql.data(), sql.size()) != 0) {
    // Copied before the close, which frees the handle that holds the message.
    std::string error = stmt_error_text(s);
    mysql_stmt_close(s);
    return brem::unexpected(std::move(error));
  }
  return MysqlStatement(s);
}

MysqlStatement::MysqlStatement(MysqlStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)) {}

MysqlStatement& MysqlStatement::operator=(MysqlStatement&& other) noexcept {
  if (this != &other) {
    if (stmt_) mysql_stmt_close(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

MysqlStatement::~MysqlStatement() {
  if (stmt_) mysql_stmt_close(stmt_);
}

brem::Expected<std::vector<MysqlTextRow>, std::string> MysqlStatement::query(
    std::string_view param) {
  MYSQL_STMT* s = stmt_;
  MYSQL_BIND in{};
  // The binding stores a pointer to this length, so it has to stay alive until the execute call is
  // done.
  unsigned long param_length = param.size();
  in.buffer_type = MYSQL_TYPE_STRING;
  in.buffer = const_cast<char*>(param.data());
  in.buffer_length = param.size();
  in.length = &param_length;
  if (mysql_stmt_bind_param(s, &in) != 0 || mysql_stmt_execute(s) != 0)
    return brem::unexpected(stmt_error_text(s));

  unsigned n = mysql_stmt_field_count(s);
  if (n == 0) return std::vector<MysqlTextRow>{};  // a statement without a result set
  // Both vectors get their final size here: the bindings point into the slots, and a later
  // reallocation would leave them dangling.
  std::vector<Slot> slots(n);
  std::vector<MYSQL_BIND> out(n);
  for (unsigned i = 0; i < n; ++i) {
    slots[i].buffer.resize(64);
    out[i] = MYSQL_BIND{};
    out[i].buffer_type = MYSQL_TYPE_STRING;
    out[i].buffer = slots[i].buffer.data();
    out[i].buffer_length = slots[i].buffer.size();
    out[i].length = &slots[i].length;
    out[i].is_null = &slots[i].is_null;
    out[i].error = &slots[i].error;
  }
  std::vector<MysqlTextRow> rows;
  std::string error;
  if (mysql_stmt_bind_result(s, out.data()) != 0) {
    error = stmt_error_text(s);
  } else {
    for (;;) {
      int rc = mysql_stmt_fetch(s);
      if (rc == MYSQL_NO_DATA) break;
      // Truncation is no failure here: the row has arrived, and its oversized values are fetched
      // again below.
      if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
        error = stmt_error_text(s);
        break;
      }
      MysqlTextRow row(n);
      for (unsigned i = 0; i < n && error.empty(); ++i) {
        Slot& slot = slots[i];
        // The row's entry is already absent, which stands for NULL.
        if (slot.is_null) continue;
        // A value of 64 bytes still fits; one of 65 takes the path below.
        if (slot.length <= slot.buffer.size()) {
          row[i] = slot.buffer.substr(0, slot.length);
          continue;
        }
        // Longer than the buffer: read the whole value into a buffer of its size.
        std::string whole(slot.length, '\0');
        MYSQL_BIND b{};
        unsigned long length = 0;
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = whole.data();
        b.buffer_length = whole.size();
        b.length = &length;
        // Offset 0 reads the current row's value again from its first byte, so this must happen
        // before the next fetch.
        if (mysql_stmt_fetch_column(s, &b, i, 0) != 0) {
          error = stmt_error_text(s);
          break;
        }
        whole.resize(length < whole.size() ? length : whole.size());
        row[i] = std::move(whole);
      }
      if (!error.empty()) break;
      rows.push_back(std::move(row));
    }
  }
  mysql_stmt_free_result(s);
  if (!error.empty()) return brem::unexpected(std::move(error));
  return rows;
}

}  // namespace cobble
