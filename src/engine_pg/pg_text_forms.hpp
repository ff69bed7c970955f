// The text forms of PostgreSQL dates, times, timestamps, UUIDs and floats, read
// from their binary transfer format. Cells and array elements share them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brem/expected.hpp"

namespace cobble {

// Days since 2000-01-01 as "YYYY-MM-DD"; PostgreSQL's infinities as "infinity" and "-infinity".
brem::Expected<std::string, std::string> pg_date_text(std::string_view raw);
// Microseconds since midnight as "HH:MM:SS[.fff|.ffffff]", wrapping within a day.
brem::Expected<std::string, std::string> pg_time_text(std::string_view raw);
// Microseconds since 2000-01-01 00:00:00 as "YYYY-MM-DD HH:MM:SS[.f]"; the infinities as
// "infinity" and "-infinity".
brem::Expected<std::string, std::string> pg_timestamp_text(std::string_view raw);
// The same count in UTC, as RFC 3339: "YYYY-MM-DDTHH:MM:SS[.f]+00:00"; the infinities as above.
brem::Expected<std::string, std::string> pg_timestamptz_text(std::string_view raw);
// 16 bytes as 36 lower-case hexadecimal characters in groups of 8-4-4-4-12.
brem::Expected<std::string, std::string> pg_uuid_text(std::string_view raw);

// Shortest text that reads back as the same value, in positional notation
// without exponent; "NaN", "inf", "-inf" for the special values.
std::string pg_float4_text(float v);
std::string pg_float8_text(double v);

// Text forms from already-decoded values (also used by the tests).
std::string pg_date_from_days(int64_t days_since_2000);
std::string pg_time_from_micros(int64_t micros);

}  // namespace cobble
