// A server-side prepared statement with one text parameter, whose rows are read
// as texts. The catalog's per-table queries run through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem/expected.hpp"
#include "engine_mysql/mysql_connection.hpp"

struct st_mysql_stmt;  // MYSQL_STMT of <mysql.h>

namespace cobble {

// One row, every value as text; absent for NULL.
using MysqlTextRow = std::vector<std::optional<std::string>>;

class MysqlStatement {
 public:
  static brem::Expected<MysqlStatement, std::string> prepare(MysqlConnection& connection,
                                                             std::string_view sql);
  MysqlStatement(MysqlStatement&& other) noexcept;
  MysqlStatement& operator=(MysqlStatement&& other) noexcept;
  MysqlStatement(const MysqlStatement&) = delete;
  MysqlStatement& operator=(const MysqlStatement&) = delete;
  ~MysqlStatement();

  // Runs the statement with `param` as its one parameter and reads every row.
  brem::Expected<std::vector<MysqlTextRow>, std::string> query(std::string_view param);

 private:
  explicit MysqlStatement(st_mysql_stmt* stmt) : stmt_(stmt) {}
  st_mysql_stmt* stmt_ = nullptr;
};

}  // namespace cobble
