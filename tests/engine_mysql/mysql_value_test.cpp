// Value conversion, error texts, options and catalog row readers: everything
// of the MySQL engine that needs no server.
#include "engine_mysql/mysql_value.hpp"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cmath>
#include <limits>

#include "engine_mysql/mysql_cancel.hpp"
#include "engine_mysql/mysql_catalog.hpp"
#include "engine_mysql/mysql_connection.hpp"

namespace cobble {
namespace {

using namespace mysql_type;

// The column's type code picks the reading, and the bytes must then fit it exactly or they stay
// text. Integer codes take one optional sign and digits within the signed 64-bit range: "+7" gives
// 7, while "+-1", " 1" and "1.0" stay as they are. Float codes also take ".5", "5.", exponents and
// infinities, but not hexadecimal, "nan(1)", an unfinished exponent or a trailing blank.
TEST(MysqlValue, TextProtocolValuesByTypeCode) {
  // Longer than the 16384-byte cell limit. The expected cell is built from the same full string,
  // so the case checks that both sides come out alike; the exact length after the cut is checked
  // by RowLimitAndBudget.
  const std::string long_text(20000, 'x');
  struct Case {
    std::string bytes;
    uint8_t code;
    CellValue want;
  } cases[] = {
      // The integer codes, and only they, give Int for a clean decimal.
      {"42", kLong, CellValue::integer(42)},
      {"+7", kTiny, CellValue::integer(7)},
      {"-12", kShort, CellValue::integer(-12)},
      {"8388607", kInt24, CellValue::integer(8388607)},
      {"2024", kYear, CellValue::integer(2024)},
      {"1", kTiny, CellValue::integer(1)},  // tinyint(1), a "boolean"
      {"-9223372036854775808", kLongLong, CellValue::integer(std::numeric_limits<int64_t>::min())},
      {"9223372036854775807", kLongLong, CellValue::integer(std::numeric_limits<int64_t>::max())},
      // BIGINT UNSIGNED beyond the signed range keeps its digits as text.
      {"9223372036854775808", kLongLong, CellValue::text("9223372036854775808")},
      {"18446744073709551615", kLongLong, CellValue::text("18446744073709551615")},
      {"", kLong, CellValue::text("")},
      {"+", kLong, CellValue::text("+")},
      {"+-1", kLong, CellValue::text("+-1")},
      {" 1", kLong, CellValue::text(" 1")},
      {"1.0", kLong, CellValue::text("1.0")},
      {"42", 7, CellValue::text("42")},  // TIMESTAMP is not an integer code
      // DECIMAL (246) is exact: never a float.
      {"12.50", 246, CellValue::text("12.50")},
      {"1e300", kDouble, CellValue::real(1e300)},
      {"1.5", kFloat, CellValue::real(1.5)},
      {"+2.5", kDouble, CellValue::real(2.5)},
      {".5", kDouble, CellValue::real(0.5)},
      {"5.", kDouble, CellValue::real(5.0)},
      {"-1.25E-3", kDouble, CellValue::real(-1.25e-3)},
      {"42", kDouble, CellValue::real(42.0)},
      {"1e400", kDouble, CellValue::real(std::numeric_limits<double>::infinity())},
      {"Infinity", kFloat, CellValue::real(std::numeric_limits<double>::infinity())},
      {"-INF", kDouble, CellValue::real(-std::numeric_limits<double>::infinity())},
      {"0x10", kDouble, CellValue::text("0x10")},
      {"nan(1)", kDouble, CellValue::text("nan(1)")},
      {"1e", kDouble, CellValue::text("1e")},
      {".", kDouble, CellValue::text(".")},
      {"--1", kDouble, CellValue::text("--1")},
      {"1.5 ", kDouble, CellValue::text("1.5 ")},
      {"abc", kDouble, CellValue::text("abc")},
      // Bytes that are not UTF-8 are never shown, whatever the type says.
      {"\xFF\xFE", 253, CellValue::bytes(2)},
      {"\xFF", kLong, CellValue::bytes(1)},
      {"h\xC3\xA9llo", 253, CellValue::text("h\xC3\xA9llo")},
      {"12", kMissing, CellValue::text("12")},
      {long_text, 252, CellValue::text(long_text)},  // cut to the cell limit
  };
  for (const Case& c : cases) {
    // The unary plus promotes the uint8_t to int, so that a failure prints the code as a number
    // and not as a character.
    EXPECT_EQ(mysql_bytes_to_cell(c.bytes, c.code), c.want) << c.bytes << " code " << +c.code;
    // The same bytes wrapped in a MysqlValue must give the same cell, which keeps the two entry
    // points from drifting apart.
    EXPECT_EQ(mysql_value_to_cell({MysqlValue::Bytes{c.bytes}}, c.code), c.want) << c.bytes;
  }
}

// The bytes are joined into one unsigned number, highest byte first: 0x0A 0xAA is 10 * 256 + 170 =
// 2730. This has to happen before any check for UTF-8, because 0x41 would pass as the letter A and
// 0xFF would end up as a mere byte count. No bytes at all count as 0.
TEST(MysqlValue, BitValuesAreTheirBigEndianBytes) {
  using namespace std::string_literals;  // the bytes hold NULs
  struct Case {
    // The s suffix on the literals carries their full length. Built from a plain literal,
    // "\x01\x00" would stop at the NUL and be read as 1 instead of 256.
    std::string bytes;
    CellValue want;
  } cases[] = {
      {"\x00"s, CellValue::integer(0)},  // b'0': a NUL, valid UTF-8
      {"\x01"s, CellValue::integer(1)},
      {"A"s, CellValue::integer(65)},      // not the letter its byte spells
      {"\xFF"s, CellValue::integer(255)},  // not UTF-8, still a number
      {"\x01\x00"s, CellValue::integer(256)},
      {"\x0A\xAA"s, CellValue::integer(2730)},
      {""s, CellValue::integer(0)},
      {"\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
       CellValue::integer(std::numeric_limits<int64_t>::max())},
      // Past the signed range, BIT(64) keeps its digits as BIGINT UNSIGNED does.
      {"\x80\x00\x00\x00\x00\x00\x00\x00"s, CellValue::text("9223372036854775808")},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s, CellValue::text("18446744073709551615")},
      // More than 64 bits is no BIT value: read as any other bytes.
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09",
       CellValue::text("\x01\x02\x03\x04\x05\x06\x07\x08\x09")},
  };
  for (const Case& c : cases) {
    // The bytes may be unprintable, so a failure names the case by its length.
    EXPECT_EQ(mysql_bytes_to_cell(c.bytes, kBit), c.want) << c.bytes.size() << " bytes";
    EXPECT_EQ(mysql_value_to_cell({MysqlValue::Bytes{c.bytes}}, kBit), c.want);
  }
  // The same bytes under a string code stay text.
  EXPECT_EQ(mysql_bytes_to_cell("\x01", 253), CellValue::text("\x01"));
  EXPECT_EQ(mysql_bytes_to_cell("A", 253), CellValue::text("A"));
}

// These results get their own test because comparing numbers can't check them: -0.0 equals 0.0,
// and a NaN is unequal even to itself. They are examined with signbit and isnan instead.
TEST(MysqlValue, FloatSpecials) {
  CellValue neg_zero = mysql_bytes_to_cell("-0", kFloat);
  // as_float() yields a pointer that is null when the cell holds something else, so this has to be
  // fatal before the dereference below.
  ASSERT_NE(neg_zero.as_float(), nullptr);
  EXPECT_TRUE(std::signbit(*neg_zero.as_float()));
  EXPECT_EQ(neg_zero.display(), "-0.0");
  // Letter case and a leading sign make no difference to NaN, unlike the "nan(1)" form, which the
  // table above expects to stay text.
  for (const char* nan : {"nan", "NaN", "-NAN"}) {
    CellValue v = mysql_bytes_to_cell(nan, kDouble);
    ASSERT_NE(v.as_float(), nullptr) << nan;
    EXPECT_TRUE(std::isnan(*v.as_float())) << nan;
  }
  // The value is below the smallest double, about 4.9e-324. It becomes 0 and is not a parse
  // failure, just as 1e400 becomes infinity.
  EXPECT_EQ(*mysql_parse_float("1e-400"), 0.0);
}

TEST(MysqlValue, TypedValues) {
  // These values carry their own C++ type, so they have to convert correctly with no column code
  // to help.
  auto cell = [](MysqlValue v) { return mysql_value_to_cell(v, kMissing); };
  EXPECT_EQ(cell({MysqlValue::Null{}}), CellValue::null());
  EXPECT_EQ(cell({int64_t{-5}}), CellValue::integer(-5));
  // 9223372036854775807 is the largest value that still fits a signed 64-bit integer. Unsigned
  // values up to it become integers and larger ones become text, the same split as for digits that
  // arrive as text.
  EXPECT_EQ(cell({uint64_t{9223372036854775807u}}), CellValue::integer(9223372036854775807));
  EXPECT_EQ(cell({uint64_t{18446744073709551615u}}), CellValue::text("18446744073709551615"));
  // 0.1f widened to double is about 0.1000000015, so the expected value is widened in the same
  // way; a plain 0.1 would not match.
  EXPECT_EQ(cell({0.1f}), CellValue::real(static_cast<double>(0.1f)));
  EXPECT_EQ(cell({2.5}), CellValue::real(2.5));

  // The fields run year, month, day, hour, minute, second, microsecond. The time is left out when
  // all its parts are zero, so a DATETIME at midnight reads as a plain date. One microsecond is
  // enough to bring back the whole time, as in "00:00:00.000001". The fraction appears only when
  // it is not zero, and then with six digits. Years are padded to four digits, but longer ones are
  // not cut.
  struct DateCase {
    MysqlDate d;
    const char* text;
  } dates[] = {
      {{2024, 3, 9, 0, 0, 0, 0}, "2024-03-09"},
      {{2024, 3, 9, 7, 5, 0, 0}, "2024-03-09 07:05:00"},
      {{2024, 3, 9, 7, 5, 0, 250}, "2024-03-09 07:05:00.000250"},
      {{2024, 3, 9, 0, 0, 0, 1}, "2024-03-09 00:00:00.000001"},
      {{7, 1, 2, 0, 0, 0, 0}, "0007-01-02"},
      {{12345, 12, 31, 0, 0, 0, 0}, "12345-12-31"},
  };
  for (const auto& c : dates) EXPECT_EQ(cell({c.d}), CellValue::text(c.text)) << c.text;

  // The fields are the sign, then days, hours, minutes, seconds and microseconds. Days are folded
  // into the hours, which may pass 24: 34 days and 22 hours give 34 * 24 + 22 = 838, and 1 day and
  // 2 hours give 26.
  struct TimeCase {
    MysqlTime t;
    const char* text;
  } times[] = {
      {{false, 0, 0, 5, 9, 0}, "00:05:09"},
      {{true, 34, 22, 59, 59, 0}, "-838:59:59"},
      {{false, 1, 2, 0, 0, 500000}, "26:00:00.500000"},
  };
  for (const auto& c : times) EXPECT_EQ(cell({c.t}), CellValue::text(c.text)) << c.text;
}

TEST(MysqlValue, RowsAndColumnNames) {
  // A null pointer stands for SQL NULL, which is different from an empty value; its length of 0
  // alone could not tell the two apart.
  const char* values[] = {"12", nullptr, "12", "12"};
  const unsigned long lengths[] = {2, 0, 2, 2};
  // One code fewer than there are values, so the fourth value must not be looked up past the end
  // of this array.
  const uint8_t codes[] = {kLong, kLong, 253};
  // The fourth value has no column description: converted as code 241.
  Row row = mysql_row_to_cells(values, lengths, 4, codes);
  // The same "12" becomes an integer under kLong but text under 253 and in the column without a
  // code.
  EXPECT_EQ(row, (Row{CellValue::integer(12), CellValue::null(), CellValue::text("12"),
                      CellValue::text("12")}));

  MYSQL_FIELD field{};
  char name[] = "caf\xC3\xA9\xFF";
  field.name = name;
  // Three letters, two bytes for the accented e and the stray 0xFF; the terminating NUL is not
  // counted.
  field.name_length = 6;
  field.type = MYSQL_TYPE_NEWDECIMAL;
  MysqlColumn meta = mysql_column_meta(field);
  // Only the stray byte is replaced, by U+FFFD, which is EF BF BD in UTF-8. The valid two-byte
  // character before it is left alone.
  EXPECT_EQ(meta.name, "caf\xC3\xA9\xEF\xBF\xBD");
  // The client library's own number for the type is passed through, so it can be compared with the
  // codes used for conversion.
  EXPECT_EQ(meta.type_code, 246);
}

// The error number chooses the wrapper: MySqlError for what the server reports, IoError for a
// connection that could not be made or was lost, DriverError for other client failures. The
// SQLSTATE can't decide this, because HY000 is used by client errors and also by server errors
// such as the 4166 in the LocalInfileIsOff test. Only the server form shows the number and the
// SQLSTATE. Ranges need care: 4025 belongs to the server, while 5013 is a client read error.
TEST(MysqlErrors, Forms) {
  struct Case {
    unsigned code;
    const char* sqlstate;
    const char* message;
    const char* text;
  } cases[] = {
      {1045, "28000", "Access denied for user 'u'@'h' (using password: YES)",
       "MySqlError { ERROR 1045 (28000): Access denied for user 'u'@'h' (using password: YES) }"},
      {1317, "70100", "Query execution was interrupted",
       "MySqlError { ERROR 1317 (70100): Query execution was interrupted }"},
      {4025, "23000", "CONSTRAINT failed", "MySqlError { ERROR 4025 (23000): CONSTRAINT failed }"},
      {2002, "HY000", "Can't connect", "IoError { Can't connect }"},
      {2003, "HY000", "Can't connect to server on '127.0.0.1' (111)",
       "IoError { Can't connect to server on '127.0.0.1' (111) }"},
      {2005, "HY000", "Unknown server host 'x'", "IoError { Unknown server host 'x' }"},
      {2006, "HY000", "Server has gone away", "IoError { Server has gone away }"},
      {2013, "HY000", "Lost connection", "IoError { Lost connection }"},
      {2014, "HY000", "Commands out of sync", "DriverError { Commands out of sync }"},
      {2027, "HY000", "Malformed packet", "DriverError { Malformed packet }"},
      {5013, "HY000", "Read error", "IoError { Read error }"},
      {0, "00000", "", "DriverError { unknown error }"},
      // A server message carrying bytes that are not UTF-8 is mended, not passed on.
      {1054, "42S22", "Unknown column '\xFF'",
       "MySqlError { ERROR 1054 (42S22): Unknown column '\xEF\xBF\xBD' }"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mysql_format_error(c.code, c.sqlstate, c.message), c.text) << c.code;
}

TEST(MysqlOptions, FromRecord) {
  ConnectionConfig bare = ConnectionConfig::create("m", EngineKind::Mysql);
  // An empty host and a port of 0 both mean "not set" and are replaced by the defaults checked
  // below.
  bare.host = "";
  bare.port = 0;
  MysqlOptions o = MysqlOptions::from_config(bare);
  EXPECT_EQ(o.host, "localhost");
  EXPECT_EQ(o.port, 3306);
  // Fields that were not filled in become absent options, not empty strings. For the password this
  // is what makes the server say "using password: NO" in the FailureTexts test.
  EXPECT_FALSE(o.user);
  EXPECT_FALSE(o.password);
  EXPECT_FALSE(o.database);
  EXPECT_EQ(o.connect_timeout_s, 10u);
  // Zero means no limit, so a long statement is not cut off while the client waits for its result.
  // Only connecting is limited.
  EXPECT_EQ(o.read_timeout_s, 0u);
  EXPECT_EQ(o.write_timeout_s, 0u);

  // Starts from the bare record, so a field that from_config failed to read would show up as a
  // default or as absent.
  ConnectionConfig full = bare;
  full.host = "db.example";
  full.port = 3307;
  full.user = "app";
  full.password = "pw";
  full.database = "shop";
  o = MysqlOptions::from_config(full);
  EXPECT_EQ(o.host, "db.example");
  EXPECT_EQ(o.port, 3307);
  EXPECT_EQ(o.user, "app");
  EXPECT_EQ(o.password, "pw");
  EXPECT_EQ(o.database, "shop");

  // The cancel connection goes to the same place, but never waits on a hung
  // server for more than ten seconds at a time.
  MysqlOptions cancel = mysql_cancel_options(o);
  EXPECT_EQ(cancel.host, "db.example");
  EXPECT_EQ(cancel.port, 3307);
  EXPECT_EQ(cancel.user, "app");
  EXPECT_TRUE(cancel.password == o.password);
  EXPECT_EQ(cancel.database, "shop");
  EXPECT_EQ(cancel.connect_timeout_s, 10u);
  EXPECT_EQ(cancel.read_timeout_s, 10u);
  EXPECT_EQ(cancel.write_timeout_s, 10u);
  // 4294967295 is the largest unsigned 32-bit number; formatted as a signed one it would read -1.
  // KILL QUERY ends the running statement and leaves the session open, unlike the KILL CONNECTION
  // used in the connection tests.
  EXPECT_EQ(mysql_kill_statement(4294967295u), "KILL QUERY 4294967295");
}

TEST(MysqlCatalogRows, ReadersSkipUnreadableRows) {
  using R = MysqlTextRow;
  // The cells are name, type, nullability, key and default. The lower-case "no" and "pri" must
  // still set both flags, so letter case may not matter there.
  auto col = mysql_column_from_row(R{"id", "int(11) unsigned", "no", "pri", std::nullopt});
  ASSERT_TRUE(col);
  EXPECT_EQ(*col,
            (ColumnInfo{"id", "int(11) unsigned", std::nullopt, true, true, ColumnKind::Integer}));
  col = mysql_column_from_row(R{"flag", "tinyint(1)", "YES", "", "0"});
  ASSERT_TRUE(col);
  // The default stays the text "0", distinct from the absent default above, and tinyint(1) counts
  // as an integer column, not as a boolean.
  EXPECT_EQ(*col, (ColumnInfo{"flag", "tinyint(1)", "0", false, false, ColumnKind::Integer}));
  // A row without a column name yields nothing instead of a column with an empty name; a foreign
  // key row with a NULL cell is treated the same way.
  EXPECT_FALSE(mysql_column_from_row(R{std::nullopt, "int", "NO", "", std::nullopt}));
  EXPECT_FALSE(mysql_foreign_key_from_row(R{"a", std::nullopt, "b"}));

  // Rows come ordered by index name and position; the first row of an index
  // decides its uniqueness. An expression part (NULL column) is skipped.
  std::vector<IndexInfo> indexes;
  // The cells are index name, a flag where "0" means unique, and column. The seven rows make three
  // indexes: idx_ab gathers a, b and c and stays non-unique although its last row says "0".
  // idx_expr has no column and idx_bad has a flag that is no number, so neither leaves an entry,
  // not even an empty one.
  for (const R& row : {R{"PRIMARY", "0", "id"}, R{"idx_ab", "1", "a"}, R{"idx_ab", "1", "b"},
                       R{"idx_ab", "0", "c"}, R{"idx_expr", "1", std::nullopt},
                       R{"idx_bad", "x", "a"}, R{"uq", "0", "z"}})
    mysql_add_index_row(indexes, row);
  EXPECT_EQ(indexes, (std::vector<IndexInfo>{{"PRIMARY", true, {"id"}},
                                             {"idx_ab", false, {"a", "b", "c"}},
                                             {"uq", true, {"z"}}}));
}

}  // namespace
}  // namespace cobble
