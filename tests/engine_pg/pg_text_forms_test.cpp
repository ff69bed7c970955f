// Text forms of dates, times, timestamps, UUIDs, floats and JSON.
#include "engine_pg/pg_text_forms.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "engine_pg/pg_json.hpp"
#include "pg_fixtures.hpp"

namespace cobble {
namespace {

using pgtest::be_i32;
using pgtest::be_i64;

// Microseconds in a day, 24 * 60 * 60 * 1000000. Times count them from midnight and timestamps
// from 2000-01-01.
constexpr int64_t kDay = 86400000000LL;

// A date is a signed 32-bit count of days from 2000-01-01. Year 0 exists and is a leap year:
// -730119 is 0001-01-01, and 366 days earlier, -730485, is 0000-01-01. One day before that falls
// in year -0001. Years above 9999 carry a plus sign.
TEST(PgTextForms, Dates) {
  struct Case {
    int32_t days;
    const char* text;
  } cases[] = {
      {0, "2000-01-01"},        {-1, "1999-12-31"},        {59, "2000-02-29"},
      {-10957, "1970-01-01"},   {-730119, "0001-01-01"},   {-730485, "0000-01-01"},
      {-730486, "-0001-12-31"}, {2921940, "+10000-01-01"}, {8759, "2023-12-25"},
  };
  for (const auto& c : cases) EXPECT_EQ(*pg_date_text(be_i32(c.days)), c.text) << c.days;
  // PostgreSQL's infinities are valid dates, shown in the server's own words.
  EXPECT_EQ(*pg_date_text(be_i32(std::numeric_limits<int32_t>::max())), "infinity");
  EXPECT_EQ(*pg_date_text(be_i32(std::numeric_limits<int32_t>::min())), "-infinity");
  // Their neighbours are plain (far) dates.
  EXPECT_EQ(*pg_date_text(be_i32(std::numeric_limits<int32_t>::max() - 1)), "+5881610-07-10");
  // Eight bytes where a date has four: a wrong length is refused, not read in part.
  EXPECT_FALSE(pg_date_text(be_i64(0)));
}

// The fraction takes no digits, three or six, whichever is the fewest that loses nothing.
// 3723500000 is 1 h 2 min 3.5 s and shows .500, while a single microsecond needs all six digits.
TEST(PgTextForms, TimesShowTheShortestWholeFraction) {
  struct Case {
    int64_t micros;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {3723000000LL, "01:02:03"},
      {3723500000LL, "01:02:03.500"},
      {3723004000LL, "01:02:03.004"},
      {3723000001LL, "01:02:03.000001"},
      {3723123456LL, "01:02:03.123456"},
      {kDay - 1, "23:59:59.999999"},
      {kDay, "00:00:00"},  // 24:00:00 wraps to midnight
  };
  for (const auto& c : cases) EXPECT_EQ(*pg_time_text(be_i64(c.micros)), c.text) << c.micros;
  EXPECT_FALSE(pg_time_text(be_i32(0)));
}

TEST(PgTextForms, Timestamps) {
  EXPECT_EQ(*pg_timestamp_text(be_i64(0)), "2000-01-01 00:00:00");
  // Before 2000 the split into day and time has to round down: -1 is day -1 plus 86399999999
  // microseconds. Rounding toward zero would leave day 0 with a negative time.
  EXPECT_EQ(*pg_timestamp_text(be_i64(-1)), "1999-12-31 23:59:59.999999");
  // Day 8759 is 2023-12-25, and 45296.789 seconds are 12 h 34 min 56.789 s.
  EXPECT_EQ(*pg_timestamp_text(be_i64(kDay * 8759 + 45296789000LL)), "2023-12-25 12:34:56.789");
  EXPECT_EQ(*pg_timestamptz_text(be_i64(kDay * 8759 + 45296000000LL)), "2023-12-25T12:34:56+00:00");
  // 1970-01-01 lies 10957 days, or 946684800 seconds, before 2000-01-01.
  EXPECT_EQ(*pg_timestamptz_text(be_i64(-946684800000000LL)), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(*pg_timestamp_text(be_i64(std::numeric_limits<int64_t>::max())), "infinity");
  EXPECT_EQ(*pg_timestamp_text(be_i64(std::numeric_limits<int64_t>::min())), "-infinity");
  EXPECT_EQ(*pg_timestamptz_text(be_i64(std::numeric_limits<int64_t>::max())), "infinity");
  EXPECT_EQ(*pg_timestamptz_text(be_i64(std::numeric_limits<int64_t>::min())), "-infinity");
  EXPECT_FALSE(pg_timestamp_text(be_i32(0)));
  EXPECT_FALSE(pg_timestamptz_text(std::string(9, '\0')));
  // The farthest finite values still read.
  EXPECT_TRUE(pg_timestamp_text(be_i64(std::numeric_limits<int64_t>::max() - 1)));
  // Only one step from the infinity markers, some 292000 years from 2000, the calendar arithmetic
  // must neither overflow nor refuse the value.
  EXPECT_TRUE(pg_timestamp_text(be_i64(std::numeric_limits<int64_t>::min() + 1)));
}

// The length must be exactly 16 bytes; one less or one more is an error.
TEST(PgTextForms, Uuid) {
  EXPECT_EQ(*pg_uuid_text(std::string(16, '\xAB')), "abababab-abab-abab-abab-abababababab");
  EXPECT_FALSE(pg_uuid_text(std::string(15, '\0')));
  EXPECT_FALSE(pg_uuid_text(std::string(17, '\0')));
}

// The text is the shortest that reads back to the same value, written without an exponent. 0.1 +
// 0.2 needs 17 digits to differ from 0.3. A float4 is judged by its own precision: 0.1f gives 0.1,
// where widening it first would give 0.10000000149011612.
TEST(PgTextForms, FloatsAreShortestAndPositional) {
  EXPECT_EQ(pg_float8_text(1e20), "100000000000000000000");
  EXPECT_EQ(pg_float8_text(1e-7), "0.0000001");
  EXPECT_EQ(pg_float8_text(-0.0), "-0");
  EXPECT_EQ(pg_float8_text(1.0), "1");
  EXPECT_EQ(pg_float8_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(pg_float4_text(0.1f), "0.1");
  EXPECT_EQ(pg_float4_text(16777216.0f), "16777216");
  // Shortest digits, not the exact binary value: 1e20f is 100000002004087734272.
  EXPECT_EQ(pg_float4_text(1e20f), "100000000000000000000");
  EXPECT_EQ(pg_float8_text(123.456), "123.456");
  EXPECT_EQ(pg_float8_text(-1.5e-3), "-0.0015");
  EXPECT_EQ(pg_float8_text(0.0), "0");
  EXPECT_EQ(pg_float8_text(1e22), "10000000000000000000000");
  // The extremes make the longest texts: 309 digits for the largest double, and 323 zeros after
  // the point before the 5 of the smallest.
  EXPECT_EQ(pg_float8_text(std::numeric_limits<double>::max()),
            "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(pg_float8_text(std::numeric_limits<double>::denorm_min()),
            "0." + std::string(323, '0') + "5");
  EXPECT_EQ(pg_float8_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(pg_float4_text(-std::numeric_limits<float>::infinity()), "-inf");
}

// Turns a refusal into a text that no case expects, so the comparison fails and shows the parser's
// message.
std::string minified(std::string_view json) {
  auto r = pg_json_text(json);
  return r ? *r : "failed: " + r.error();
}

TEST(PgJson, MinifiesTokenByToken) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {" { \"a\" : 1 , \"b\" : [ true , false , null ] } ", "{\"a\":1,\"b\":[true,false,null]}"},
      // Numbers exactly as received, however a double would read them.
      {"[1e400, -0, 1.50, 12345678901234567890123, 1E+2, 2.5e-3]",
       "[1e400,-0,1.50,12345678901234567890123,1E+2,2.5e-3]"},
      // Members stay in order, duplicates included.
      {"{\"z\":1,\"a\":2,\"z\":3}", "{\"z\":1,\"a\":2,\"z\":3}"},
      // Strings are written again with the writer's escapes.
      {"\"\\u00e9\\/\\u0001\\\"\\\\\\n\"", "\"\xC3\xA9/\\u0001\\\"\\\\\\n\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"[[], {}, [{}]]", "[[],{},[{}]]"},
      {"\t\r\n42\n", "42"},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(minified(c.in), c.out) << c.in;
}

// Besides broken structure and number forms, this covers surrogates without their partner, a raw
// control character inside a string, a byte that is not UTF-8, and anything left over after the
// first complete value.
TEST(PgJson, RefusesWhatIsNotJson) {
  for (const char* bad : {"",
                          " ",
                          "{",
                          "[1,]",
                          "[1 2]",
                          "{\"a\"}",
                          "{\"a\":}",
                          "{1:2}",
                          "01",
                          "1.",
                          "-",
                          "1e",
                          ".5",
                          "+1",
                          "tru",
                          "nul",
                          "\"\\x\"",
                          "\"abc",
                          "\"\\ud800\"",
                          "\"\\udc00\"",
                          "\"\\ud800\\u0041\"",
                          "\"\\u12\"",
                          "1 2",
                          "[]]",
                          "\"a\x01\"",
                          "\"\xff\"",
                          "NaN"}) {
    EXPECT_FALSE(pg_json_text(bad)) << bad;
  }
}

// A parser that calls itself for each level could run out of stack at 200000 levels. The unclosed
// half must give an ordinary error at the same depth.
TEST(PgJson, DeepNestingNeedsNoRecursion) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(minified(deep), deep);
  EXPECT_FALSE(pg_json_text(std::string(200000, '[')));
}

// The binary form of jsonb is a version byte, 1, followed by the JSON text. Another version is
// refused even if the text after it is valid, and an empty value has no version byte at all.
TEST(PgJson, JsonbNeedsVersionOne) {
  EXPECT_EQ(*pg_jsonb_text("\x01{\"a\": 1}"), "{\"a\":1}");
  EXPECT_FALSE(pg_jsonb_text("\x02{}"));
  EXPECT_FALSE(pg_jsonb_text(""));
}

}  // namespace
}  // namespace cobble
