/*
 * Joins a row count, or an affected count, with the elapsed time to make one line of UTF-8 text.
 */
#include "session/result_summary.hpp"

#include <charconv>
#include <cmath>

namespace cobble {
namespace {

// One decimal place whatever the process locale: the toolkit may set LC_NUMERIC.
std::string one_decimal(double ms) {
  if (!std::isfinite(ms)) ms = 0;
  // Fixed notation writes out every digit: the largest double has 309 before the point, so 400
  // bytes also hold sign, point and decimal.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 1);
  if (ec != std::errc()) return "0.0";
  return std::string(buf, end);
}

}  // namespace

std::string summary(const QueryResult& result) {
  std::string out;
  if (result.returns_rows) {
    out = std::to_string(result.rows.size());
    out += " rows";
    if (result.truncated) out += '+';
    out += " \xC2\xB7 ";
  } else {
    // A missing affected count reads as "0 rows affected".
    out = std::to_string(result.affected.value_or(0));
    out += " rows affected \xC2\xB7 ";
  }
  out += one_decimal(result.elapsed_ms);
  out += " ms";
  return out;
}

}  // namespace cobble
