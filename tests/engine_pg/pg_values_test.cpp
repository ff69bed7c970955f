// Cells from binary values, one type at a time, from byte fixtures.
#include "engine_pg/pg_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pg_fixtures.hpp"

namespace cobble {
namespace {

using pgtest::be_f32;
using pgtest::be_f64;
using pgtest::be_i16;
using pgtest::be_i32;
using pgtest::be_i64;

// Checks the name of the type it found, so that a failed lookup is not taken for a fault in the
// conversion under test.
PgColumn column(std::string_view type_name) {
  PgType t = pgtest::type_named(type_name);
  EXPECT_EQ(t.name, type_name);
  return PgColumn::create("c", t);
}

CellValue cell(std::string_view type_name, std::optional<std::string> raw) {
  auto r = pg_value_to_cell(column(type_name), raw);
  EXPECT_TRUE(r) << type_name << ": " << (r ? "" : r.error());
  return r ? *r : CellValue::text("<failed>");
}

// The numeric fixture shows the wire format: two base-10000 digits, weight 0, positive sign, scale
// 2. Weight 0 puts 123 before the point and 4500 after it, and the scale keeps two decimals,
// giving 123.45. The smallest int4 is written as -2147483647 - 1 because 2147483648 by itself does
// not fit an int.
TEST(PgValues, EveryReadTypeGivesItsCell) {
  struct Case {
    const char* type;
    std::string raw;
    CellValue want;
  } cases[] = {
      {"bool", std::string(1, '\1'), CellValue::text("true")},
      {"bool", std::string(1, '\0'), CellValue::text("false")},
      {"int2", be_i16(-32768), CellValue::integer(-32768)},
      {"int4", be_i32(-2147483647 - 1), CellValue::integer(-2147483648LL)},
      {"int8", be_i64(std::numeric_limits<int64_t>::max()),
       CellValue::integer(std::numeric_limits<int64_t>::max())},
      {"float4", be_f32(0.5f), CellValue::real(0.5)},
      // Widened exactly: the double nearest 1.1f, not 1.1.
      {"float4", be_f32(1.1f), CellValue::real(static_cast<double>(1.1f))},
      {"float8", be_f64(-2.25), CellValue::real(-2.25)},
      {"numeric", pgtest::numeric(2, 0, 0, 2, {123, 4500}), CellValue::text("123.45")},
      {"text", "h\xC3\xA9llo", CellValue::text("h\xC3\xA9llo")},
      {"varchar", "v", CellValue::text("v")},
      {"bpchar", "b ", CellValue::text("b ")},
      {"name", "n", CellValue::text("n")},
      {"text", "", CellValue::text("")},
      {"bytea", "abc", CellValue::bytes(3)},
      {"bytea", "", CellValue::bytes(0)},
      {"uuid", std::string(16, '\x01'), CellValue::text("01010101-0101-0101-0101-010101010101")},
      {"json", "{ \"a\": [1, 2] }", CellValue::text("{\"a\":[1,2]}")},
      {"jsonb", "\x01{\"a\": 1e400}", CellValue::text("{\"a\":1e400}")},
      {"date", be_i32(8759), CellValue::text("2023-12-25")},
      {"time", be_i64(45296789000LL), CellValue::text("12:34:56.789")},
      {"timestamp", be_i64(0), CellValue::text("2000-01-01 00:00:00")},
      {"timestamptz", be_i64(1), CellValue::text("2000-01-01T00:00:00.000001+00:00")},
      // Open ends, as PostgreSQL writes them; still text cells like every date.
      {"date", be_i32(std::numeric_limits<int32_t>::max()), CellValue::text("infinity")},
      {"date", be_i32(std::numeric_limits<int32_t>::min()), CellValue::text("-infinity")},
      {"timestamp", be_i64(std::numeric_limits<int64_t>::max()), CellValue::text("infinity")},
      {"timestamptz", be_i64(std::numeric_limits<int64_t>::min()), CellValue::text("-infinity")},
      {"_int4", pgtest::array1(23, {be_i32(1), std::nullopt}), CellValue::text("[1, NULL]")},
  };
  for (const auto& c : cases) EXPECT_EQ(cell(c.type, c.raw), c.want) << c.type;

  const CellValue nan = cell("float8", be_f64(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(nan.as_float());
  EXPECT_TRUE(std::isnan(*nan.as_float()));
}

// A missing value gives a null cell whatever the type, arrays included, as long as the type has a
// conversion; the next test shows the other types.
TEST(PgValues, NullOfAReadTypeIsNull) {
  for (const char* t : {"bool", "int4", "numeric", "text", "bytea", "uuid", "jsonb", "date",
                        "_int4", "int2vector"}) {
    EXPECT_EQ(cell(t, std::nullopt), CellValue::null()) << t;
  }
}

// The type alone decides here: garbage bytes and NULL give the same text, so the value is never
// parsed and cannot fail. "char" is the server's one-byte type, not the padded bpchar, which does
// have a conversion.
TEST(PgValues, TypesWithoutConversionShowTheirNameForEveryValue) {
  for (const char* t :
       {"interval", "oid", "money", "inet", "xml", "timetz", "record", "void", "char", "_record"}) {
    const CellValue want = CellValue::text(std::string("<") + t + ": binary value>");
    EXPECT_EQ(cell(t, std::string("\x01\x02garbage")), want) << t;
    EXPECT_EQ(cell(t, std::nullopt), want) << t;
  }
  // A user type is named by its own name, not a display name.
  const PgColumn mood = PgColumn::create("m", PgType{77777, "mood", false, 0, {}});
  // The oid belongs to no built-in type, so the name in the placeholder can come only from the
  // column's own type.
  EXPECT_EQ(*pg_value_to_cell(mood, "sad"), CellValue::text("<mood: binary value>"));
}

TEST(PgValues, LongTextsAreCut) {
  // Of 20000 bytes the first 16384 stay, and the marker is added beyond the limit.
  const CellValue c = cell("text", std::string(20000, 'a'));
  ASSERT_TRUE(c.as_text());
  EXPECT_EQ(*c.as_text(), std::string(16384, 'a') + std::string(kTruncationMarker));
  // Exactly at the limit nothing is cut.
  EXPECT_EQ(cell("text", std::string(16384, 'a')), CellValue::text(std::string(16384, 'a')));
  // A NUMERIC longer than a cell: 5000 digit groups.
  std::string big = pgtest::Bytes().u16(1).i16(5000).u16(0).u16(0).u16(1);
  // The fixture is a single digit 1 with weight 5000, which means 10000 to the power 5000: a one
  // and 20000 zeros out of a ten-byte value. The limit must therefore apply to the text produced,
  // not to the bytes received.
  const CellValue n = cell("numeric", big);
  ASSERT_TRUE(n.as_text());
  EXPECT_EQ(n.as_text()->size(), 16384 + kTruncationMarker.size());
}

// Every case must give an error and not a cell. Fixed-width types are given the width of another
// type, such as four bytes for an int2. The seven numeric bytes are fewer than its eight-byte
// header, and \xC3 opens a two-byte UTF-8 character that "(" cannot finish.
TEST(PgValues, MalformedValuesFail) {
  struct Case {
    const char* type;
    std::string raw;
  } cases[] = {
      {"bool", ""},
      {"int2", be_i32(1)},
      {"int4", be_i16(1)},
      {"int8", be_i32(1)},
      {"float4", be_f64(1)},
      {"float8", be_f32(1)},
      {"numeric", "1234567"},
      {"text", "\xC3("},
      {"varchar", "\xff"},
      {"uuid", std::string(8, '\0')},
      {"json", "{\"a\":}"},
      {"jsonb", "\x02{}"},
      {"date", be_i64(0)},
      {"timestamp", be_i32(0)},
      {"timestamptz", std::string(9, '\0')},
      {"time", be_i32(0)},
      {"_int4", "\0\0"},
  };
  for (const auto& c : cases) EXPECT_FALSE(pg_value_to_cell(column(c.type), c.raw)) << c.type;
}

}  // namespace
}  // namespace cobble
