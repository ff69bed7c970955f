#include "csv_export/csv_line.hpp"

#include <gtest/gtest.h>

namespace cobble {
namespace {

TEST(CsvLine, EscapesEveryField) {
  struct Case {
    std::string field, escaped;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a,b\nc", "\"a,b\nc\""},  // separators and line breaks stay inside the quotes
      // Formula characters get the apostrophe in front of the unchanged text.
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+1", "\"'+1\""},
      {"-5", "\"'-5\""},
      {"@cmd", "\"'@cmd\""},
      {"=", "\"'=\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
      // Leading ASCII blanks and control characters do not hide a formula.
      {"   -x", "\"'   -x\""},
      {"\t+1", "\"'\t+1\""},
      {std::string("\0=1", 3), std::string("\"'\0=1\"", 6)},
      {"\x1f\r\n@a", "\"'\x1f\r\n@a\""},
      {"\x7f=1", "\"'\x7f=1\""},
      // Anything else before the character, or blanks alone, do.
      {"a=b", "\"a=b\""},
      {"'=x", "\"'=x\""},
      {"\"=x", "\"\"\"=x\""},
      {"\xC2\xA0=1", "\"\xC2\xA0=1\""},  // a no-break space is not ASCII
      {" \t ", "\" \t \""},
      {"5-3", "\"5-3\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_escape_field(c.field), c.escaped) << c.field;

  std::vector<std::string> fields, escaped;
  for (const auto& c : cases) {
    fields.push_back(c.field);
    escaped.push_back(c.escaped);
  }
  EXPECT_EQ(csv_escape_fields(fields), escaped);
}

TEST(CsvLine, JoinsWithCommasAndEndsWithLineFeed) {
  EXPECT_EQ(csv_line({"a", "-1", ""}), "\"a\",\"'-1\",\"\"\n");
  EXPECT_EQ(csv_line({"only"}), "\"only\"\n");
  // A row of no columns is still one line.
  EXPECT_EQ(csv_line({}), "\n");
}

TEST(CsvLine, RowDisplayTextsFollowTheCells) {
  Row row = {CellValue::null(),    CellValue::text("NULL"), CellValue::integer(-5),
             CellValue::real(2.5), CellValue::text(""),     CellValue::bytes(3)};
  EXPECT_EQ(row_display_texts(row), (std::vector<std::string>{"NULL", "NULL", "-5", "2.5", "",
                                                              "\xC2\xAB"
                                                              "3 bytes\xC2\xBB"}));
  EXPECT_TRUE(row_display_texts({}).empty());
}

}  // namespace
}  // namespace cobble
