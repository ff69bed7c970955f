// The NUMERIC and array decoders, from byte fixtures.
#include "engine_pg/pg_decode.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "pg_fixtures.hpp"

namespace cobble {
namespace {

using pgtest::array1;
using pgtest::array_type;
using pgtest::be_f32;
using pgtest::be_f64;
using pgtest::be_i16;
using pgtest::be_i32;
using pgtest::be_i64;
using pgtest::Bytes;
using pgtest::numeric;

// Sign words of the binary NUMERIC format. The special values carry their own words in the same
// field, written out in the cases below: 0xC000 for NaN, 0xD000 for Infinity and 0xF000 for
// -Infinity.
constexpr uint16_t kPos = 0x0000, kNeg = 0x4000;

// Folds both outcomes into one string so a table can hold a single expected text. The "failed: "
// prefix keeps an error from matching a decoded value.
std::string numeric_text(const std::string& raw) {
  auto r = PgNumeric::from_sql(pgtest::type_named("numeric"), raw);
  return r ? r->text : "failed: " + r.error();
}

// Same folding as numeric_text. A placeholder is a successful result here and comes back without
// the prefix.
std::string array_text(const PgType& type, const std::string& raw) {
  auto r = PgArray::from_sql(type, raw);
  return r ? r->text : "failed: " + r.error();
}

TEST(PgNumeric, WorkedValues) {
  // Arguments of numeric() are digit count, weight, sign, scale and base-10000 digits; the weight
  // is the power of 10000 of the first digit. Weight 0 with {123, 4500} is 123 + 4500/10000, so
  // 123.45 at scale 2. Weight 3 with {7, 1} is 7 * 10000^3 + 1 * 10000^2, and the two absent lower
  // positions count as zeros, giving 7000100000000. Weight -3 with {5} lies below the two places
  // of its scale, so 0.00 remains.
  struct Case {
    std::string raw;
    const char* text;
  } cases[] = {
      {numeric(2, 0, kPos, 2, {123, 4500}), "123.45"},
      {numeric(1, -1, kPos, 3, {10}), "0.001"},
      {numeric(2, 1, kPos, 0, {1234, 5678}), "12345678"},
      {numeric(1, 1, kPos, 0, {1}), "10000"},
      {numeric(1, -1, kNeg, 1, {5000}), "-0.5"},
      {numeric(1, -2, kPos, 8, {1}), "0.00000001"},
      {numeric(2, 0, kPos, 2, {1, 2345}), "1.23"},
      {numeric(1, 0, kPos, 5, {12}), "12.00000"},
      {numeric(0, 0, kNeg, 2, {}), "0.00"},
      // Digits past the scale are dropped, not rounded.
      {numeric(2, 0, kPos, 2, {1, 2399}), "1.23"},
      // Zero: no sign, as many zeros as the scale asks.
      {numeric(0, 0, kPos, 3, {}), "0.000"},
      {numeric(0, 0, kNeg, 0, {}), "0"},
      {numeric(2, 3, kNeg, 0, {0, 0}), "0"},
      // Positions between and after the digits count as zeros.
      {numeric(2, 3, kPos, 1, {7, 1}), "7000100000000.0"},
      {numeric(1, -3, kPos, 2, {5}), "0.00"},
      {numeric(3, 0, kNeg, 6, {9999, 9999, 9999}), "-9999.999999"},
      // Special values ignore the digits entirely.
      {numeric(1, 0, 0xC000, 0, {65535}), "NaN"},
      {numeric(0, 0, 0xD000, 0, {}), "Infinity"},
      {numeric(0, 0, 0xF000, 0, {}), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_text(c.raw), c.text) << c.text;
}

TEST(PgNumeric, MalformedValuesFail) {
  // The header takes eight bytes, so seven cannot hold it. The count is read as signed, which
  // makes 0x8000 negative, and it must match the digits exactly: one too few and one too many both
  // fail. Digits run from 0 to 9999. That range is not applied to special values, as the NaN case
  // above with digit 65535 shows.
  struct Case {
    std::string raw;
    const char* error;
  } cases[] = {
      {std::string(7, '\0'), "invalid PostgreSQL numeric"},
      {"", "invalid PostgreSQL numeric"},
      {numeric(0x8000, 0, kPos, 0, {}), "negative numeric digit count"},
      {numeric(2, 0, kPos, 0, {1}), "invalid PostgreSQL numeric length"},
      {numeric(1, 0, kPos, 0, {1, 2}), "invalid PostgreSQL numeric length"},
      {numeric(0, 0, 0x2000, 0, {}), "invalid PostgreSQL numeric sign"},
      {numeric(2, 0, kPos, 0, {1, 10000}), "invalid PostgreSQL numeric digit"},
      // The length is checked before the sign, even for NaN.
      {numeric(1, 0, 0xC000, 0, {}), "invalid PostgreSQL numeric length"},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_text(c.raw), std::string("failed: ") + c.error);
}

TEST(PgNumeric, AcceptsOnlyNumeric) {
  // The element type is not enough: an array of numeric goes to PgArray, although its elements are
  // decoded as numerics.
  EXPECT_TRUE(PgNumeric::accepts(pgtest::type_named("numeric")));
  EXPECT_FALSE(PgNumeric::accepts(pgtest::type_named("float8")));
  EXPECT_FALSE(PgNumeric::accepts(array_type("numeric")));
}

TEST(PgArray, ElementTexts) {
  const std::string nl_text = "a\nb";
  // Text-like and date/time elements are quoted and escaped as in JSON, while numbers, booleans,
  // NULL and json values stand bare. Dates count days from 2000-01-01, times and timestamps count
  // microseconds: 3723004000 is 3723.004 seconds, or 01:02:03.004, and 86400000001 is one day and
  // one microsecond. The extreme integers mean the infinities. A jsonb element begins with version
  // byte 1; its literals are split because "\x011" would be read as one long hex escape.
  struct Case {
    const char* element;
    std::vector<std::optional<std::string>> elems;
    const char* text;
  } cases[] = {
      {"int4", {be_i32(1), std::nullopt, be_i32(3)}, "[1, NULL, 3]"},
      {"int2", {be_i16(-32768), be_i16(7)}, "[-32768, 7]"},
      {"int8", {be_i64(std::numeric_limits<int64_t>::max())}, "[9223372036854775807]"},
      {"bool", {std::string(1, '\1'), std::string(1, '\0')}, "[true, false]"},
      // float4 elements keep their own shortest digits, not the widened double's.
      {"float4", {be_f32(0.1f), be_f32(1.0f), be_f32(-0.0f)}, "[0.1, 1, -0]"},
      {"float8",
       {be_f64(1e20), be_f64(1e-7), be_f64(0.1), be_f64(std::numeric_limits<double>::quiet_NaN()),
        be_f64(std::numeric_limits<double>::infinity()),
        be_f64(-std::numeric_limits<double>::infinity())},
       "[100000000000000000000, 0.0000001, 0.1, NaN, inf, -inf]"},
      {"numeric", {numeric(2, 0, kPos, 2, {123, 4500}), std::nullopt}, "[123.45, NULL]"},
      {"text",
       {nl_text, std::string("caf\xC3\xA9"), std::string("q\"\\")},
       "[\"a\\nb\", \"caf\xC3\xA9\", \"q\\\"\\\\\"]"},
      {"text", {std::string("\b\f\r\t\x01\x1f\x7f")}, "[\"\\b\\f\\r\\t\\u0001\\u001f\x7f\"]"},
      {"varchar", {std::string("v")}, "[\"v\"]"},
      {"bpchar", {std::string("b  ")}, "[\"b  \"]"},
      {"name", {std::string("n")}, "[\"n\"]"},
      {"date",
       {be_i32(0), be_i32(-1), be_i32(std::numeric_limits<int32_t>::max()),
        be_i32(std::numeric_limits<int32_t>::min())},
       "[\"2000-01-01\", \"1999-12-31\", \"infinity\", \"-infinity\"]"},
      {"time", {be_i64(3723004000LL)}, "[\"01:02:03.004\"]"},
      {"timestamp", {be_i64(86400000001LL)}, "[\"2000-01-02 00:00:00.000001\"]"},
      {"timestamp",
       {be_i64(std::numeric_limits<int64_t>::min()), be_i64(std::numeric_limits<int64_t>::max())},
       "[\"-infinity\", \"infinity\"]"},
      {"timestamptz",
       {be_i64(0), be_i64(std::numeric_limits<int64_t>::max())},
       "[\"2000-01-01T00:00:00+00:00\", \"infinity\"]"},
      {"uuid",
       {std::string("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x23\x45\x67\x89\xab\xcd\xef", 16)},
       "[\"12345678-9abc-def0-0123-456789abcdef\"]"},
      {"json", {std::string("{ \"a\" : [1, 2.50] }")}, "[{\"a\":[1,2.50]}]"},
      {"jsonb",
       {std::string("\x01"
                    "1"),
        std::string("\x01"
                    "2"),
        std::string("\x01{}")},
       "[1, 2, {}]"},
  };
  for (const auto& c : cases) {
    const PgType type = array_type(c.element);
    // array_type returns an empty PgType for a name it cannot find. Stopping here reports the bad
    // name itself, not a confusing decode error.
    ASSERT_TRUE(type.is_array) << c.element;
    // The element OID in the bytes is taken from the type, because the decoder rejects a value
    // whose OID differs from the declared one.
    EXPECT_EQ(array_text(type, array1(type.element_oid, c.elems)), c.text) << c.element;
  }
}

TEST(PgArray, VectorTypesTakeTheArrayPath) {
  // Looked up by its own name, since array_type("int2") finds _int2. The value has the same layout
  // as an int2 array, so array1 can build it with element OID 21.
  const PgType int2vector = pgtest::type_named("int2vector");
  ASSERT_TRUE(PgArray::accepts(int2vector));
  EXPECT_EQ(array_text(int2vector, array1(21, {be_i16(1), be_i16(3)})), "[1, 3]");
  // oid is not a shown element type: the placeholder names it.
  const PgType oidvector = pgtest::type_named("oidvector");
  EXPECT_EQ(array_text(oidvector, array1(26, {Bytes().u32(5)})),
            "<oidvector: unsupported array element type oid>");
}

TEST(PgArray, Placeholders) {
  // The values in this test are not errors: those that cannot be shown decode successfully to a
  // text in angle brackets that names the type and the reason. The last one, with zero dimensions,
  // is complete after its 12-byte header and shows as an empty array.
  const PgType int4s = array_type("int4");
  // Two dimensions: nothing past the header is read.
  std::string two_dim = Bytes().i32(2).i32(0).u32(23).i32(1).i32(1).i32(1).i32(1);
  EXPECT_EQ(array_text(int4s, two_dim), "<int4[]: 2-dimensional array unsupported>");
  // More elements than shown: the elements are not even present.
  std::string many = Bytes().i32(1).i32(0).u32(23).i32(100001).i32(1);
  EXPECT_EQ(array_text(int4s, many), "<int4[]: 100001 elements exceeds display limit of 100000>");
  EXPECT_EQ(array_text(array_type("bytea"), array1(17, {std::string("x")})),
            "<bytea[]: unsupported array element type bytea>");
  EXPECT_EQ(array_text(array_type("interval"), array1(1186, {std::string(16, '\0')})),
            "<interval[]: unsupported array element type interval>");
  // Fields are the type's OID and name, the array flag, then the element's OID and name. These
  // OIDs are not in the built-in table, so the placeholder can take its names from nowhere but
  // this record.
  const PgType mood{70000, "_mood", true, 70001, "mood"};
  EXPECT_EQ(array_text(mood, array1(70001, {std::string("sad")})),
            "<mood[]: unsupported array element type mood>");
  EXPECT_EQ(array_text(int4s, Bytes().i32(0).i32(0).u32(23)), "[]");
}

TEST(PgArray, ExactlyTheLargestShownCountIsDecoded) {
  std::vector<std::optional<std::string>> elems(100000, be_i32(7));
  const std::string text = array_text(array_type("int4"), array1(23, elems));
  EXPECT_EQ(text.substr(0, 7), "[7, 7, ");
  // Uncapped, 100000 sevens with separators and brackets would take 300000 bytes. The limit is
  // therefore inclusive: one more element gives the placeholder tested above.
  EXPECT_EQ(text.size(), 16384u);  // capped, not a placeholder
}

TEST(PgArray, MalformedValuesFail) {
  const PgType int4s = array_type("int4");
  // A valid value that two cases reuse, one under a non-array type and one with a byte appended,
  // so each fails for that single change.
  const std::string ok = array1(23, {be_i32(1)});
  // The cases follow the layout from header to elements. An empty array must end right after its
  // OID, so four further bytes are an error. An element length of -1 means NULL, which is why -2
  // is the first negative length refused. Fixed-size elements must have their exact width, a bool
  // must be one byte of 0 or 1, and an error from the numeric decoder comes through unchanged.
  struct Case {
    PgType type;
    std::string raw;
    const char* error;
  } cases[] = {
      {int4s, "\0\0\0", "truncated PostgreSQL array header"},
      {int4s, Bytes().i32(-1).i32(0).u32(23), "invalid PostgreSQL array dimensions"},
      {int4s, Bytes().i32(1).i32(0).u32(23), "truncated PostgreSQL array header"},
      {int4s, Bytes().i32(0).i32(0), "truncated PostgreSQL array header"},
      {pgtest::type_named("int4"), ok, "expected PostgreSQL array type"},
      {int4s, Bytes().i32(0).i32(0).i32(-5), "invalid PostgreSQL array element OID"},
      {int4s, array1(20, {be_i64(1)}),
       "PostgreSQL array element OID does not match its declared type"},
      {int4s, Bytes().i32(0).i32(0).u32(23).i32(0), "invalid PostgreSQL empty array length"},
      {int4s, Bytes().i32(1).i32(0).u32(23).i32(-1).i32(1), "negative PostgreSQL array length"},
      {int4s, Bytes().i32(1).i32(0).u32(23).i32(1).i32(1).raw("\0\0"),
       "truncated PostgreSQL array element length"},
      {int4s, Bytes().i32(1).i32(0).u32(23).i32(1).i32(1).i32(-2),
       "negative PostgreSQL array element length"},
      {int4s, Bytes().i32(1).i32(0).u32(23).i32(1).i32(1).i32(4).raw("\0\0"),
       "truncated PostgreSQL array element"},
      {int4s, ok + "x", "invalid trailing PostgreSQL array bytes"},
      {int4s, array1(23, {std::string(3, '\0')}), "invalid int4 array element length"},
      {array_type("int8"), array1(20, {be_i32(1)}), "invalid int8 array element length"},
      {array_type("int2"), array1(21, {be_i32(1)}), "invalid int2 array element length"},
      {array_type("float4"), array1(700, {be_f64(1)}), "invalid float4 array element length"},
      {array_type("float8"), array1(701, {be_f32(1)}), "invalid float8 array element length"},
      {array_type("bool"), array1(16, {std::string(1, '\2')}),
       "invalid PostgreSQL bool array element"},
      {array_type("bool"), array1(16, {std::string(2, '\1')}),
       "invalid PostgreSQL bool array element"},
      {array_type("numeric"), array1(1700, {numeric(0, 0, 0x2000, 0, {})}),
       "invalid PostgreSQL numeric sign"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(array_text(c.type, c.raw), std::string("failed: ") + c.error);

  // Failures of the other element readers carry their own wording; they fail all the same.
  struct Bad {
    const char* element;
    std::string elem;
  } bad[] = {
      {"text", "\xff"},
      {"date", be_i64(0)},
      {"timestamp", be_i32(0)},
      {"timestamptz", std::string(7, '\0')},
      {"time", be_i32(1)},
      {"uuid", std::string(15, '\0')},
      {"json", "{"},
      {"jsonb", "\x02{}"},
  };
  // Each element breaks one rule of its type: bytes that are not UTF-8, a wrong width, unfinished
  // JSON, or a jsonb version other than 1. The surrounding array is well formed and carries the
  // right OID, so the failure can come from nothing but the element.
  for (const auto& b : bad) {
    const PgType t = array_type(b.element);
    EXPECT_FALSE(PgArray::from_sql(t, array1(t.element_oid, {b.elem}))) << b.element;
  }
}

TEST(PgArray, LongTextIsCappedButEveryElementIsRead) {
  const PgType int4s = array_type("int4");
  // Each element takes nine bytes with its separator, about 45000 in total, far past the cap.
  std::vector<std::optional<std::string>> elems(5000, be_i32(1000000));
  const std::string text = array_text(int4s, array1(23, elems));
  ASSERT_EQ(text.size(), 16384u);
  // The marker is 16 bytes: the closing bracket, a three-byte ellipsis and " [truncated]". That
  // leaves 16384 - 16 = 16368 bytes for the elements.
  EXPECT_EQ(text.substr(text.size() - 16), "]\xE2\x80\xA6 [truncated]");
  // After the opening bracket 16367 bytes remain. 1818 whole elements of nine bytes fill 16362,
  // and the last five hold "10000", the start of the next number.
  EXPECT_EQ(text.substr(16368 - 7, 7), ", 10000");  // cut inside an element

  // The broken element is the last of 5000, long after the text is full. Its failure shows that
  // the cap stops the output but not the validation, so a malformed tail cannot pass as a
  // truncated value.
  elems.back() = std::string(3, '\0');
  EXPECT_EQ(array_text(int4s, array1(23, elems)), "failed: invalid int4 array element length");
}

TEST(PgArray, CapNeverSplitsACharacter) {
  std::string accents;
  for (int i = 0; i < 10000; ++i) accents += "\xC3\xA9";  // "é", two bytes each
  // The short first element shifts the accents to an odd offset. Without it they would start at
  // byte 2, the cap would fall between two characters, and the test would prove nothing about
  // splitting.
  const std::string text = array_text(array_type("text"), array1(25, {std::string("x"), accents}));
  // The accents start at byte 7 ("[\"x\", \""), so the cap at 16368 falls inside one:
  // that one is left out whole.
  ASSERT_EQ(text.size(), 16367u + 16u);
  // Bytes 7 to 16366 hold 8180 whole accents. The last one sits directly before the marker, so a
  // string cut by the cap gets no closing quote.
  EXPECT_EQ(text.substr(text.size() - 18, 2), "\xC3\xA9");
  EXPECT_EQ(text.substr(text.size() - 16), "]\xE2\x80\xA6 [truncated]");
}

TEST(PgArray, HeaderHelpers) {
  EXPECT_EQ(*read_array_i32(be_i32(-7), 0), -7);
  // From offset 1 just three of the four bytes needed are left.
  EXPECT_EQ(read_array_i32(be_i32(1), 1).error(), "truncated PostgreSQL array header");
  // Adding 4 to this offset wraps around to 1, which would look like a position inside the
  // four-byte buffer. The overflow needs its own check before the bounds comparison.
  EXPECT_EQ(read_array_i32(be_i32(1), std::numeric_limits<size_t>::max() - 2).error(),
            "PostgreSQL array header offset overflow");
  // The offset counts bytes, not 16-bit units, and the result is unsigned: 0xff 0xfe gives 65534,
  // not -2.
  EXPECT_EQ(read_be_u16(std::string("\x01\x02\xff\xfe", 4), 2), 0xfffe);
  // Just the length is judged, never the content; the type name serves the error text.
  EXPECT_TRUE(check_array_element_len("abcd", "int4", 4));
  EXPECT_EQ(check_array_element_len("abc", "float8", 8).error(),
            "invalid float8 array element length");
}

TEST(PgTypes, DisplayNames) {
  EXPECT_EQ(pg_type_display_name(array_type("int4")), "int4[]");
  EXPECT_EQ(pg_type_display_name(PgType{1, "_mood", true, 2, "mood"}), "mood[]");
  // PgArray accepts this type, yet it keeps its own name: the brackets replace a leading
  // underscore, which it lacks.
  EXPECT_EQ(pg_type_display_name(pgtest::type_named("int2vector")), "int2vector");
  EXPECT_EQ(pg_type_display_name(pgtest::type_named("interval")), "interval");
}

}  // namespace
}  // namespace cobble
