// Turning MySQL values into result cells, by the column's protocol type code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cells/query_result.hpp"

struct st_mysql_field;  // MYSQL_FIELD of <mysql.h>

namespace cobble {

// Protocol type codes the conversion tells apart.
namespace mysql_type {
inline constexpr uint8_t kTiny = 1, kShort = 2, kLong = 3, kFloat = 4, kDouble = 5, kLongLong = 8,
                         kInt24 = 9, kYear = 13, kBit = 16;
// No MySQL type uses it: the code of a value without a column description.
inline constexpr uint8_t kMissing = 241;
}  // namespace mysql_type

struct MysqlDate {
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
};

struct MysqlTime {
  bool negative = false;
  uint32_t days = 0, hours = 0, minutes = 0, seconds = 0, microseconds = 0;
};

// One value as the client can hand it over. The text protocol only ever gives
// Null or Bytes; the other kinds come from typed (binary protocol) reads.
struct MysqlValue {
  struct Null {};
  struct Bytes {
    std::string_view data;
  };
  std::variant<Null, Bytes, int64_t, uint64_t, float, double, MysqlDate, MysqlTime> value;
};

CellValue mysql_value_to_cell(const MysqlValue& value, uint8_t type_code);
// The text-protocol case of mysql_value_to_cell: a non-NULL value's bytes.
CellValue mysql_bytes_to_cell(std::string_view bytes, uint8_t type_code);

// An optional "+" or "-", then ASCII digits only, within 64 signed bits.
std::optional<int64_t> mysql_parse_int(std::string_view text);
// The standard decimal float syntax, plus inf, infinity and nan in any case.
std::optional<double> mysql_parse_float(std::string_view text);

// 2024-03-09, 2024-03-09 07:05:00 or 2024-03-09 07:05:00.000250.
std::string mysql_date_text(const MysqlDate& date);
// 00:05:09, -838:59:59 or 26:00:00.500000 (days count as 24 hours).
std::string mysql_time_text(const MysqlTime& time);

struct MysqlColumn {
  std::string name;
  uint8_t type_code = mysql_type::kMissing;
};

// A result column's name, its bytes read as UTF-8 with bad sequences replaced.
std::string mysql_column_name(const st_mysql_field& field);
MysqlColumn mysql_column_meta(const st_mysql_field& field);

// One text-protocol row (`values[i]` null for SQL NULL, `lengths[i]` its byte
// count) to cells; a value past the known type codes counts as kMissing.
Row mysql_row_to_cells(const char* const* values, const unsigned long* lengths, size_t count,
                       std::span<const uint8_t> type_codes);

}  // namespace cobble
