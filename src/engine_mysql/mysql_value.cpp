#include "engine_mysql/mysql_value.hpp"

#include <mysql.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

// TINY, SHORT, LONG, LONGLONG, INT24 and YEAR.
constexpr uint32_t kIntegerTypeMask = 0x230e;

// Bit n of the mask stands for type code n: code 8 tests bit 8, which is set. The range check
// comes first because shifting a 32-bit value by 32 or more is undefined, and kMissing is 241.
bool is_integer_type(uint8_t code) {
  return code < 32 && ((kIntegerTypeMask >> code) & 1u);
}
bool is_float_type(uint8_t code) {
  return code == mysql_type::kFloat || code == mysql_type::kDouble;
}

// Most values are plain ASCII; checking eight bytes at a time spares them the
// full UTF-8 scan, which otherwise dominates the cost of converting a row.
bool is_ascii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    // Copied rather than read through a cast pointer, since the text may start at an unaligned
    // address.
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  // The tail of fewer than eight bytes: an 11-byte text has 8 tested at once and 3 here.
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) & 0x80) return false;
  return true;
}

// Folds only the first argument, so the second must already be lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Beyond the signed range an unsigned value keeps its digits as text.
CellValue unsigned_to_cell(uint64_t v) {
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return CellValue::integer(static_cast<int64_t>(v));
  return CellValue::text(std::to_string(v));
}

}  // namespace

std::optional<int64_t> mysql_parse_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Refuses an empty text and a lone sign alike.
  if (s.empty()) return std::nullopt;
  // Accumulate the magnitude unsigned so that the most negative value fits.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the magnitude cannot wrap. With the positive limit
    // 9223372036854775807 and 922337203685477580 read so far, a 7 is accepted, while an 8 lowers
    // the bound to 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while unsigned: for a magnitude of 2^63 this gives 2^63 again, which converts to the
  // lowest int64_t without signed overflow.
  if (negative) return static_cast<int64_t>(0 - magnitude);
  return static_cast<int64_t>(magnitude);
}

std::optional<double> mysql_parse_float(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  double magnitude;
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (ascii_iequals(body, "nan")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    // Digits, one point, an exponent: anything else (a second sign, hex, a
    // "nan(...)" payload, blanks) is left over by from_chars or refused here.
    char c = body[0];
    // from_chars itself accepts a minus sign, so "+-1" would pass without this test of the first
    // character.
    if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude,
                                     std::chars_format::general);
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Too large or too small for a double: round to infinity or zero as strtod does.
      std::string copy(body);
      // from_chars stores no value when out of range. strtod needs the terminated copy and turns
      // "1e400" into infinity.
      magnitude = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  // The sign is applied last, so "-inf" and "-0" keep theirs.
  return negative ? -magnitude : magnitude;
}

std::string mysql_date_text(const MysqlDate& d) {
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", d.year, d.month, d.day);
  // A time of exactly midnight is left out. Microseconds alone bring it back: 250 of them on
  // 2024-03-09 give "2024-03-09 00:00:00.000250".
  if (d.hour != 0 || d.minute != 0 || d.second != 0 || d.microsecond != 0) {
    n += std::snprintf(buf + n, sizeof buf - n, " %02u:%02u:%02u", d.hour, d.minute, d.second);
    if (d.microsecond != 0) std::snprintf(buf + n, sizeof buf - n, ".%06u", d.microsecond);
  }
  return buf;
}

std::string mysql_time_text(const MysqlTime& t) {
  char buf[96];
  // Widened before multiplying so that large day counts do not wrap. 34 days and 22 hours become
  // 838.
  uint64_t hours = uint64_t{t.days} * 24 + t.hours;
  int n = std::snprintf(buf, sizeof buf, "%s%02llu:%02u:%02u", t.negative ? "-" : "",
                        static_cast<unsigned long long>(hours), t.minutes, t.seconds);
  if (t.microseconds != 0) std::snprintf(buf + n, sizeof buf - n, ".%06u", t.microseconds);
  return buf;
}

CellValue mysql_bytes_to_cell(std::string_view bytes, uint8_t type_code) {
  // A BIT value comes as its bits packed big-endian, not as digits: b'1' is
  // the one byte 0x01, which would otherwise read as a control character.
  if (type_code == mysql_type::kBit && bytes.size() <= 8) {
    uint64_t bits = 0;
    for (char c : bytes) bits = bits << 8 | static_cast<unsigned char>(c);
    return unsigned_to_cell(bits);
  }
  if (!is_ascii(bytes) && !brem::utf8::valid(bytes)) return CellValue::bytes(bytes.size());
  if (is_integer_type(type_code)) {
    if (auto v = mysql_parse_int(bytes)) return CellValue::integer(*v);
  } else if (is_float_type(type_code)) {
    if (auto v = mysql_parse_float(bytes)) return CellValue::real(*v);
  }
  return CellValue::text(std::string(bytes));
}

CellValue mysql_value_to_cell(const MysqlValue& value, uint8_t type_code) {
  struct Visitor {
    uint8_t code;
    CellValue operator()(const MysqlValue::Null&) const { return CellValue::null(); }
    CellValue operator()(const MysqlValue::Bytes& b) const {
      return mysql_bytes_to_cell(b.data, code);
    }
    CellValue operator()(int64_t v) const { return CellValue::integer(v); }
    CellValue operator()(uint64_t v) const { return unsigned_to_cell(v); }
    CellValue operator()(float v) const { return CellValue::real(static_cast<double>(v)); }
    CellValue operator()(double v) const { return CellValue::real(v); }
    CellValue operator()(const MysqlDate& d) const { return CellValue::text(mysql_date_text(d)); }
    CellValue operator()(const MysqlTime& t) const { return CellValue::text(mysql_time_text(t)); }
  };
  return std::visit(Visitor{type_code}, value.value);
}

std::string mysql_column_name(const st_mysql_field& field) {
  if (!field.name) return {};
  return brem::utf8::sanitize(std::string_view(field.name, field.name_length));
}

MysqlColumn mysql_column_meta(const st_mysql_field& field) {
  return MysqlColumn{mysql_column_name(field), static_cast<uint8_t>(field.type)};
}

Row mysql_row_to_cells(const char* const* values, const unsigned long* lengths, size_t count,
                       std::span<const uint8_t> type_codes) {
  Row row;
  row.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Only a null pointer is SQL NULL. An empty string has a pointer and length 0, and becomes an
    // empty text cell.
    if (!values[i]) {
      row.push_back(CellValue::null());
      continue;
    }
    // kMissing is neither an integer nor a float code, so such a value is never parsed as a
    // number.
    uint8_t code = i < type_codes.size() ? type_codes[i] : mysql_type::kMissing;
    row.push_back(mysql_bytes_to_cell(std::string_view(values[i], lengths[i]), code));
  }
  return row;
}

}  // namespace cobble
