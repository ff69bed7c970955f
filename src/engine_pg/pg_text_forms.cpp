#include "engine_pg/pg_text_forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "brem/uuid.hpp"
#include "engine_pg/pg_binary.hpp"

namespace cobble {
namespace {

constexpr int64_t kMicrosPerDay = 86400000000LL;
constexpr int64_t kDaysFrom1970To2000 = 10957;

// Proleptic Gregorian calendar from days since 1970-01-01 (H. Hinnant's algorithm).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void append_two(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Years 0 to 9999 take four digits; others carry a sign, as ISO 8601's expanded form.
void append_date(std::string& out, int64_t days_since_2000) {
  int64_t y;
  unsigned m, d;
  civil_from_days(days_since_2000 + kDaysFrom1970To2000, y, m, d);
  char buf[32];
  if (y >= 0 && y <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(y));
  } else {
    std::snprintf(buf, sizeof buf, "%c%04lld", y < 0 ? '-' : '+',
                  static_cast<long long>(y < 0 ? -y : y));
  }
  out += buf;
  out.push_back('-');
  append_two(out, m);
  out.push_back('-');
  append_two(out, d);
}

void append_time(std::string& out, int64_t micros) {
  int64_t t = micros % kMicrosPerDay;
  if (t < 0) t += kMicrosPerDay;
  const auto secs = static_cast<unsigned>(t / 1000000);
  const auto frac = static_cast<unsigned>(t % 1000000);
  append_two(out, secs / 3600);
  out.push_back(':');
  append_two(out, secs / 60 % 60);
  out.push_back(':');
  append_two(out, secs % 60);
  if (frac == 0) return;
  char buf[16];
  if (frac % 1000 == 0) {
    std::snprintf(buf, sizeof buf, ".%03u", frac / 1000);
  } else {
    std::snprintf(buf, sizeof buf, ".%06u", frac);
  }
  out += buf;
}

brem::Expected<std::string, std::string> timestamp_text(std::string_view raw, bool utc) {
  if (raw.size() != 8) return brem::unexpected(std::string("invalid timestamp length"));
  const int64_t us = read_be_i64(raw, 0);
  if (us == std::numeric_limits<int64_t>::max() || us == std::numeric_limits<int64_t>::min()) {
    return brem::unexpected(std::string("timestamp out of range"));
  }
  const int64_t days = floor_div(us, kMicrosPerDay);
  std::string out;
  append_date(out, days);
  out.push_back(utc ? 'T' : ' ');
  append_time(out, us - days * kMicrosPerDay);
  if (utc) out += "+00:00";
  return out;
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
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  const int n = static_cast<int>(digits.size());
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
  std::string out;
  append_date(out, days_since_2000);
  return out;
}

std::string pg_time_from_micros(int64_t micros) {
  std::string out;
  append_time(out, micros);
  return out;
}

brem::Expected<std::string, std::string> pg_date_text(std::string_view raw) {
  if (raw.size() != 4) return brem::unexpected(std::string("invalid date length"));
  const int32_t days = read_be_i32(raw, 0);
  if (days == std::numeric_limits<int32_t>::max() || days == std::numeric_limits<int32_t>::min()) {
    return brem::unexpected(std::string("date out of range"));
  }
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
  brem::Uuid u;
  for (size_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<uint8_t>(raw[i]);
  return u.to_string();
}

std::string pg_float4_text(float v) {
  return float_text(v);
}
std::string pg_float8_text(double v) {
  return float_text(v);
}

}  // namespace cobble
