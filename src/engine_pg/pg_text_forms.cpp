/*
 * Turns PostgreSQL's binary dates, times, timestamps, UUIDs and floats into text. The entry points
 * that take raw bytes check the length before reading, and a wrong length is their only failure.
 * Dates and timestamps share put_date, times and timestamps share put_time, and both append to a
 * Buf on the stack that becomes a string at the end. Floats take another path: float_text gets
 * scientific digits from to_chars and moves the decimal point itself. No state is kept between
 * calls.
 */
#include "engine_pg/pg_text_forms.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine_pg/pg_binary.hpp"

namespace cobble {
namespace {

constexpr int64_t kMicrosPerDay = 86400000000LL;
// 30 years of 365 days plus the 7 leap days from 1972 to 1996: 10950 + 7.
constexpr int64_t kDaysFrom1970To2000 = 10957;

// Proleptic Gregorian calendar from days since 1970-01-01 (H. Hinnant's algorithm).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Day zero moves to 0000-03-01, so a leap day is the last day of its counted year. Day 10957
  // becomes 730425: era 4, doe 146037, yoe 399, doy 306, mp 10, which gives day 1, month 1 and
  // year 1999, raised to 2000 by the last step.
  z += 719468;
  // Division truncates toward zero, so a negative z is lowered first to round down. This keeps doe
  // within 0 to 146096, as the unsigned steps below need.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the year that began the March before.
  y += m <= 2;
}

// A date or time text is at most some 40 characters: it is written into a
// fixed buffer first, so that a cell costs one allocation.
struct Buf {
  // Nothing checks the 64-byte bound, so a longer text form needs a larger array.
  char d[64];
  size_t n = 0;
  void put(char c) { d[n++] = c; }
  // Fills from the right with leading zeros: 7 in width 2 gives "07". Digits beyond the width are
  // lost, so the caller must pass a value that fits.
  void digits(unsigned v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      d[n + static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    n += static_cast<size_t>(width);
  }
  std::string str() const { return std::string(d, n); }
};

// Years 0 to 9999 take four digits; others carry a sign, as ISO 8601's expanded form.
void put_date(Buf& b, int64_t days_since_2000) {
  int64_t y;
  unsigned m, d;
  civil_from_days(days_since_2000 + kDaysFrom1970To2000, y, m, d);
  if (y >= 0 && y <= 9999) {
    b.digits(static_cast<unsigned>(y), 4);
  } else {
    b.put(y < 0 ? '-' : '+');
    // The magnitude is taken in unsigned arithmetic, where negation cannot overflow. Padding then
    // gives at least four digits: -44 reads "-0044" and 10000 reads "+10000".
    const uint64_t a = y < 0 ? 0 - static_cast<uint64_t>(y) : static_cast<uint64_t>(y);
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, a);
    for (auto len = r.ptr - tmp; len < 4; ++len) b.put('0');
    for (char* p = tmp; p != r.ptr; ++p) b.put(*p);
  }
  b.put('-');
  b.digits(m, 2);
  b.put('-');
  b.digits(d, 2);
}

void put_time(Buf& b, int64_t micros) {
  // The remainder has the sign of the dividend, so a negative one is lifted by a day: -1 gives
  // 23:59:59.999999. A full day, 86400000000, wraps to 00:00:00.
  int64_t t = micros % kMicrosPerDay;
  if (t < 0) t += kMicrosPerDay;
  const auto secs = static_cast<unsigned>(t / 1000000);
  const auto frac = static_cast<unsigned>(t % 1000000);
  b.digits(secs / 3600, 2);
  b.put(':');
  b.digits(secs / 60 % 60, 2);
  b.put(':');
  b.digits(secs % 60, 2);
  if (frac == 0) return;
  b.put('.');
  // Whole milliseconds take three digits, anything finer takes six: 500000 gives ".500", 1500
  // gives ".001500".
  if (frac % 1000 == 0) {
    b.digits(frac / 1000, 3);
  } else {
    b.digits(frac, 6);
  }
}

brem::Expected<std::string, std::string> timestamp_text(std::string_view raw, bool utc) {
  if (raw.size() != 8) return brem::unexpected(std::string("invalid timestamp length"));
  const int64_t us = read_be_i64(raw, 0);
  // PostgreSQL's open ends: valid data (an open-ended validity column), shown as the server writes
  // it.
  if (us == std::numeric_limits<int64_t>::max()) return std::string("infinity");
  if (us == std::numeric_limits<int64_t>::min()) return std::string("-infinity");
  // Division and remainder separately: days * kMicrosPerDay may not fit near the ends.
  int64_t days = us / kMicrosPerDay;
  int64_t rem = us % kMicrosPerDay;
  // Borrows a day so that the time of day is never negative: -1 splits into day 0 and remainder
  // -1, then becomes day -1 and 86399999999, which reads 1999-12-31 23:59:59.999999.
  if (rem < 0) {
    rem += kMicrosPerDay;
    --days;
  }
  Buf b;
  put_date(b, days);
  b.put(utc ? 'T' : ' ');
  put_time(b, rem);
  if (utc) {
    // The count is already in UTC, so the offset is only appended and no time is shifted.
    for (char c : std::string_view("+00:00")) b.put(c);
  }
  return b.str();
}

// The shortest digits that read back as `v` (what to_chars picks in scientific
// form), written out positionally: 1e20 gives 1 and twenty zeros, where the
// fixed form of to_chars would print the float's exact 100000002004087734272.
template <class F>
std::string float_text(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-d.ddde+XX"
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e)) {
    if (ch != '.') digits.push_back(ch);
  }
  int exp = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  const int n = static_cast<int>(digits.size());
  // exp is the power of ten of the first digit, so the point belongs after digit exp + 1. With
  // "125" and exp 1 the middle branch gives 12.5; with "25" and exp -3 the last one gives 0.0025.
  // Zero has the single digit "0" and exp 0, and takes the first branch.
  if (exp >= n - 1) {
    out += digits;
    out.append(static_cast<size_t>(exp - (n - 1)), '0');
  } else if (exp >= 0) {
    out += digits.substr(0, static_cast<size_t>(exp + 1));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(exp + 1));
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

std::string pg_date_from_days(int64_t days_since_2000) {
  Buf b;
  put_date(b, days_since_2000);
  return b.str();
}

std::string pg_time_from_micros(int64_t micros) {
  Buf b;
  put_time(b, micros);
  return b.str();
}

brem::Expected<std::string, std::string> pg_date_text(std::string_view raw) {
  if (raw.size() != 4) return brem::unexpected(std::string("invalid date length"));
  const int32_t days = read_be_i32(raw, 0);
  // The two extreme values stand for the infinities and must be caught before the calendar
  // conversion, which would print them as ordinary dates.
  if (days == std::numeric_limits<int32_t>::max()) return std::string("infinity");
  if (days == std::numeric_limits<int32_t>::min()) return std::string("-infinity");
  return pg_date_from_days(days);
}

brem::Expected<std::string, std::string> pg_time_text(std::string_view raw) {
  if (raw.size() != 8) return brem::unexpected(std::string("invalid time length"));
  return pg_time_from_micros(read_be_i64(raw, 0));
}

brem::Expected<std::string, std::string> pg_timestamp_text(std::string_view raw) {
  return timestamp_text(raw, false);
}

brem::Expected<std::string, std::string> pg_timestamptz_text(std::string_view raw) {
  return timestamp_text(raw, true);
}

brem::Expected<std::string, std::string> pg_uuid_text(std::string_view raw) {
  if (raw.size() != 16) return brem::unexpected(std::string("invalid UUID length"));
  static constexpr char kHex[] = "0123456789abcdef";
  char out[36];
  size_t n = 0;
  for (size_t i = 0; i < 16; ++i) {
    // The 32 hexadecimal digits and 4 dashes fill the array exactly. It has no terminator, so the
    // string is built from its size.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[n++] = '-';
    const auto byte = static_cast<unsigned char>(raw[i]);
    out[n++] = kHex[byte >> 4];
    out[n++] = kHex[byte & 0xF];
  }
  return std::string(out, sizeof out);
}

std::string pg_float4_text(float v) {
  // Stays in float, because the shortest digits depend on the type: 0.1f gives "0.1", but widened
  // to double it would give "0.10000000149011612".
  return float_text(v);
}
std::string pg_float8_text(double v) {
  return float_text(v);
}

}  // namespace cobble
