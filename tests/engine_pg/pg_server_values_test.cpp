// Every value type as the real server sends it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_pg/pg_types.hpp"
#include "support/pg_server.hpp"

namespace cobble {
namespace {

using pgtest::must;

// Checks how single values come back by selecting SQL expressions over the fixture's connection
// and comparing the decoded cells with expected CellValues. value() runs one expression through
// must() and hands back its cell, while tests that need whole rows call must() themselves and the
// one that expects an error calls pg_run directly. Everything in a test shares conn_, so tables,
// types and session settings have to be set up before the statements that depend on them, and a
// changed setting stays in force until it is reset.
class PgServerValues : public pgtest::ScratchDatabaseTest {
 protected:
  // The one cell of `SELECT <expr>`.
  CellValue value(const std::string& expr) {
    // The expression is pasted into the select list as it stands, so a subquery has to bring its
    // own parentheses.
    QueryResult r = must(conn_, "SELECT " + expr);
    EXPECT_EQ(r.rows.size(), 1u) << expr;
    return r.rows.empty() || r.rows[0].empty() ? CellValue::text("<none>") : r.rows[0][0];
  }
};

TEST_F(PgServerValues, BuiltinTypeTableMatchesTheServer) {
  for (const PgType& t : pg_builtin_types()) {
    // typelem is an oid, which would come back as a placeholder text, so it is cast to int8 to be
    // readable as a number.
    QueryResult r = must(conn_,
                         "SELECT typname::text, typcategory::text, typelem::int8 "
                         "FROM pg_type WHERE oid = " +
                             std::to_string(t.oid));
    // Stops before rows[0] is touched when the server has no type with this OID.
    ASSERT_EQ(r.rows.size(), 1u) << t.oid;
    EXPECT_EQ(r.rows[0][0], CellValue::text(t.name)) << t.oid;
    // A nonzero typelem alone is not enough: the type name has one as well, without being an
    // array. Category A has to hold too.
    const bool is_array = *r.rows[0][1].as_text() == "A" && *r.rows[0][2].as_int() != 0;
    EXPECT_EQ(is_array, t.is_array) << t.name;
    if (t.is_array) {
      EXPECT_EQ(*r.rows[0][2].as_int(), t.element_oid) << t.name;
      // The element type needs an entry of its own in the table, because the lookup result is
      // dereferenced.
      EXPECT_EQ(pg_builtin_type(t.element_oid)->name, t.element_name) << t.name;
    }
  }
}

TEST_F(PgServerValues, ScalarTypes) {
  struct Case {
    // Pasted after SELECT. The cast binds tighter than the minus sign, hence the parentheses in
    // (-32768)::int2: without them 32768 would be cast first and be out of range.
    const char* expr;
    // The exact cell, formatting included. A float4 is widened, so 1.1 is compared with the double
    // value of 1.1f. Numerics stay text and keep their trailing zeros. 44 BC becomes -0043 because
    // year 0 stands for 1 BC. json loses its spaces but keeps key order and number spelling, while
    // jsonb arrives with its keys already reordered. Types shown as a placeholder show it for NULL
    // too, as the interval pair proves.
    CellValue want;
  } cases[] = {
      {"true", CellValue::text("true")},
      {"false", CellValue::text("false")},
      {"(-32768)::int2", CellValue::integer(-32768)},
      {"2147483647::int4", CellValue::integer(2147483647)},
      {"9223372036854775807::int8", CellValue::integer(std::numeric_limits<int64_t>::max())},
      {"0.5::float4", CellValue::real(0.5)},
      {"1.1::float4", CellValue::real(static_cast<double>(1.1f))},
      {"1e300::float8", CellValue::real(1e300)},
      {"'-12345.6700'::numeric", CellValue::text("-12345.6700")},
      {"'NaN'::numeric", CellValue::text("NaN")},
      {"'-Infinity'::numeric", CellValue::text("-Infinity")},
      {"0.000::numeric", CellValue::text("0.000")},
      {"'1e-20'::numeric", CellValue::text("0.00000000000000000001")},
      {"'h\xC3\xA9'::text", CellValue::text("h\xC3\xA9")},
      {"'v'::varchar(5)", CellValue::text("v")},
      {"'b'::char(3)", CellValue::text("b  ")},
      {"'n'::name", CellValue::text("n")},
      {"'\\x010203'::bytea", CellValue::bytes(3)},
      {"'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
       CellValue::text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
      {"'{ \"b\" : [1, 2.50, 1e400], \"a\": \"\\u00e9\" }'::json",
       CellValue::text("{\"b\":[1,2.50,1e400],\"a\":\"\xC3\xA9\"}")},
      {"'{ \"b\" : [1, 2.50], \"a\": null }'::jsonb",
       CellValue::text("{\"a\":null,\"b\":[1,2.50]}")},
      {"'2023-12-25'::date", CellValue::text("2023-12-25")},
      {"'0044-03-15 BC'::date", CellValue::text("-0043-03-15")},
      {"'12:34:56.789'::time", CellValue::text("12:34:56.789")},
      {"'24:00:00'::time", CellValue::text("00:00:00")},
      {"'2023-12-25 12:34:56.000001'::timestamp", CellValue::text("2023-12-25 12:34:56.000001")},
      {"'2023-12-25 12:34:56+02'::timestamptz", CellValue::text("2023-12-25T10:34:56+00:00")},
      {"'1 day'::interval", CellValue::text("<interval: binary value>")},
      {"NULL::interval", CellValue::text("<interval: binary value>")},
      {"1::oid", CellValue::text("<oid: binary value>")},
      {"'1.5'::money", CellValue::text("<money: binary value>")},
      {"'::1'::inet", CellValue::text("<inet: binary value>")},
      {"'12:00+01'::timetz", CellValue::text("<timetz: binary value>")},
      {"ROW(1, 2)", CellValue::text("<record: binary value>")},
      {"int4range(1, 3)", CellValue::text("<int4range: binary value>")},
      {"pg_sleep(0)", CellValue::text("<void: binary value>")},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.expr), c.want) << c.expr;
  // NaN does not equal itself in floating-point comparison, so it is tested with isnan instead of
  // a table entry. The numeric NaN can stay in the table because it is text.
  const CellValue nan = value("'NaN'::float8");
  ASSERT_TRUE(nan.as_float());
  EXPECT_TRUE(std::isnan(*nan.as_float()));
}

TEST_F(PgServerValues, NullsOfEveryReadType) {
  QueryResult r = must(conn_,
                       "SELECT NULL::bool, NULL::int2, NULL::int4, NULL::int8, NULL::float4, "
                       "NULL::float8, NULL::numeric, NULL::text, NULL::bytea, NULL::uuid, "
                       "NULL::json, NULL::jsonb, NULL::date, NULL::time, NULL::timestamp, "
                       "NULL::timestamptz, NULL::int4[], NULL::int2vector");
  ASSERT_EQ(r.rows.size(), 1u);
  // 18 is the number of columns in the select list above, so a type added there needs this count
  // raised.
  EXPECT_EQ(r.rows[0], Row(18, CellValue::null()));
}

TEST_F(PgServerValues, LongValuesAreCut) {
  const CellValue text = value("repeat('ab', 10000)");
  ASSERT_TRUE(text.as_text());
  // The limit applies to the value alone and the marker comes on top: 20000 bytes become 16384
  // plus the marker.
  EXPECT_EQ(text.as_text()->size(), 16384 + kTruncationMarker.size());
  const CellValue num = value("('1' || repeat('0', 20000))::numeric");
  ASSERT_TRUE(num.as_text());
  // The number has 20001 digits. The leading 1 and 16383 zeros make up the 16384 bytes that are
  // kept.
  EXPECT_EQ(*num.as_text(), "1" + std::string(16383, '0') + std::string(kTruncationMarker));
}

TEST_F(PgServerValues, InfiniteDatesAndTimestampsShowTheServersText) {
  // An open-ended validity column: the table reads whole.
  must(conn_, "CREATE TABLE validity (id int, since date, until timestamp, seen timestamptz)");
  must(conn_,
       "INSERT INTO validity VALUES (1, '-infinity', 'infinity', '-infinity'), "
       "(2, '2023-12-25', '2024-01-01 10:00', 'infinity')");
  QueryResult r = must(conn_, "SELECT * FROM validity ORDER BY id");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0], (Row{CellValue::integer(1), CellValue::text("-infinity"),
                            CellValue::text("infinity"), CellValue::text("-infinity")}));
  EXPECT_EQ(r.rows[1], (Row{CellValue::integer(2), CellValue::text("2023-12-25"),
                            CellValue::text("2024-01-01 10:00:00"), CellValue::text("infinity")}));
  // Inside an array the infinities are quoted like ordinary dates, whereas NULL stays bare.
  EXPECT_EQ(value("ARRAY['infinity', '2023-12-25', '-infinity']::date[]"),
            CellValue::text("[\"infinity\", \"2023-12-25\", \"-infinity\"]"));
  EXPECT_EQ(value("ARRAY['-infinity', NULL]::timestamp[]"),
            CellValue::text("[\"-infinity\", NULL]"));
  EXPECT_EQ(value("ARRAY['infinity']::timestamptz[]"), CellValue::text("[\"infinity\"]"));
}

TEST_F(PgServerValues, AValueThatCannotBeReadFailsTheStatement) {
  // A client encoding other than UTF-8 makes the server send text that is not
  // UTF-8: chr(233), "é", goes out as the one byte 0xE9.
  must(conn_, "SET client_encoding TO 'LATIN1'");
  // Calls pg_run rather than must because the failure itself is the expected result.
  auto r = pg_run(conn_, "SELECT 1, 'x', 'caf' || chr(233)");
  ASSERT_FALSE(r);
  // Columns are counted from 0, so the third one is column 2.
  EXPECT_EQ(r.error(), "error deserializing column 2");
  // One bad row fails the statement whole, however many rows came before it.
  auto later = pg_run(conn_,
                      "SELECT CASE WHEN g = 900 THEN 'caf' || chr(233) ELSE 'cafe' END "
                      "FROM generate_series(1, 1000) g");
  // Row 900 lies within the 1000-row limit, so 899 readable rows precede the bad one.
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "error deserializing column 0");
  // The setting belongs to the session, so it is undone before the last check, which also shows
  // that the connection survived both failures.
  must(conn_, "RESET client_encoding");
  EXPECT_EQ(value("'caf' || chr(233)"), CellValue::text("caf\xC3\xA9"));
}

TEST_F(PgServerValues, ArraysOfEveryShownElementType) {
  struct Case {
    const char* expr;
    // Text, dates and uuids are quoted, with escapes where needed; numbers, booleans, json and
    // NULL are not. A float4 element prints as 0.1, not as its widened double. The last entry is
    // one element over the display limit and gets a placeholder instead of a cut list.
    const char* text;
  } cases[] = {
      {"ARRAY[true, false]", "[true, false]"},
      {"ARRAY[1, NULL, 3]::int2[]", "[1, NULL, 3]"},
      {"ARRAY[1, NULL, 3]", "[1, NULL, 3]"},
      {"ARRAY[9223372036854775807]::int8[]", "[9223372036854775807]"},
      {"ARRAY[0.1, 1, 1e20]::float4[]", "[0.1, 1, 100000000000000000000]"},
      {"ARRAY[0.1, 1e-7, '-0', 'NaN', 'Infinity']::float8[]", "[0.1, 0.0000001, -0, NaN, inf]"},
      {"ARRAY[1.50, -2]::numeric[]", "[1.50, -2]"},
      {"ARRAY[E'a\\nb', 'caf\xC3\xA9', 'q\"']::text[]", "[\"a\\nb\", \"caf\xC3\xA9\", \"q\\\"\"]"},
      {"ARRAY['v']::varchar[]", "[\"v\"]"},
      {"ARRAY['b']::char(2)[]", "[\"b \"]"},
      {"ARRAY['n']::name[]", "[\"n\"]"},
      {"ARRAY['2023-12-25']::date[]", "[\"2023-12-25\"]"},
      {"ARRAY['01:02:03.5']::time[]", "[\"01:02:03.500\"]"},
      {"ARRAY['2023-12-25 01:02:03']::timestamp[]", "[\"2023-12-25 01:02:03\"]"},
      {"ARRAY['2023-12-25 01:02:03+00']::timestamptz[]", "[\"2023-12-25T01:02:03+00:00\"]"},
      {"ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11']::uuid[]",
       "[\"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11\"]"},
      {"ARRAY['{\"a\": 1}', '[1, 2]']::json[]", "[{\"a\":1}, [1,2]]"},
      {"ARRAY['1', '2', '{}']::jsonb[]", "[1, 2, {}]"},
      {"'{}'::int4[]", "[]"},
      {"'1 3'::int2vector", "[1, 3]"},
      // Placeholders.
      {"ARRAY[[1, 2], [3, 4]]", "<int4[]: 2-dimensional array unsupported>"},
      {"ARRAY['\\x01']::bytea[]", "<bytea[]: unsupported array element type bytea>"},
      {"ARRAY['1 day']::interval[]", "<interval[]: unsupported array element type interval>"},
      {"'1 2'::oidvector", "<oidvector: unsupported array element type oid>"},
      {"(SELECT array_agg(g) FROM generate_series(1, 100001) g)",
       "<int4[]: 100001 elements exceeds display limit of 100000>"},
  };
  for (const auto& c : cases) EXPECT_EQ(value(c.expr), CellValue::text(c.text)) << c.expr;

  const CellValue big = value("(SELECT array_agg(1000000) FROM generate_series(1, 5000))");
  ASSERT_TRUE(big.as_text());
  // Each element takes 9 bytes with its separator, about 45000 in all. Unlike a long scalar, a cut
  // array counts its ending within the limit: 16368 bytes of list, then the closing bracket and
  // the 15-byte marker, make 16384.
  EXPECT_EQ(big.as_text()->size(), 16384u);
  EXPECT_EQ(big.as_text()->substr(16368), "]\xE2\x80\xA6 [truncated]");
  const CellValue exact = value("(SELECT array_agg(1) FROM generate_series(1, 100000))");
  // Exactly 100000 elements are still accepted. The list is far too long to be shown whole, so
  // only its start is checked, which is enough to tell it from a placeholder.
  EXPECT_EQ(exact.as_text()->substr(0, 4), "[1, ");
}

TEST_F(PgServerValues, UserTypesAreLookedUpOnce) {
  // The server assigns OIDs to these types when they are created, so the built-in table cannot
  // name them and their names have to be looked up.
  must(conn_, "CREATE TYPE mood AS ENUM ('sad', 'happy')");
  must(conn_, "CREATE TYPE pair AS (a int, b int)");
  must(conn_, "CREATE DOMAIN posint AS int4 CHECK (VALUE > 0)");
  must(conn_, "CREATE DOMAIN ints AS int4[]");
  // Mixed with a built-in column, so that preparing again after the lookup is seen to work.
  QueryResult r = must(conn_,
                       "SELECT 1, 'sad'::mood, ARRAY['happy']::mood[], ROW(1, 2)::pair, "
                       "ARRAY[ROW(1, 2)::pair], 5::posint, ARRAY[1]::ints, NULL::mood");
  ASSERT_EQ(r.rows.size(), 1u);
  // The NULL enum in the last column shows the same placeholder as a real one, since the type is
  // not read at all.
  EXPECT_EQ(r.rows[0], (Row{CellValue::integer(1), CellValue::text("<mood: binary value>"),
                            CellValue::text("<mood[]: unsupported array element type mood>"),
                            CellValue::text("<pair: binary value>"),
                            CellValue::text("<pair[]: unsupported array element type pair>"),
                            // The server describes a domain as its base type.
                            CellValue::integer(5), CellValue::text("[1]"),
                            CellValue::text("<mood: binary value>")}));
  // Known now: the same statement runs again without a lookup, with the same cells.
  EXPECT_EQ(must(conn_, "SELECT 'happy'::mood").rows.at(0),
            Row{CellValue::text("<mood: binary value>")});
}

}  // namespace
}  // namespace cobble
