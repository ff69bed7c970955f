#include "brem/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using brem::utf8::sanitize;

TEST(Utf8, SanitizeReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, not two.
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},
      // Surrogates and overlong forms are invalid byte by byte.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize(c.in), c.out) << c.in;
    EXPECT_EQ(brem::utf8::valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(brem::utf8::trim("  \t\nSELECT 1\r\n "), "SELECT 1");
  EXPECT_EQ(brem::utf8::trim("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(brem::utf8::trim("\xE2\x80\x8Bx"),
            "\xE2\x80\x8Bx");  // zero-width space is not white space
  EXPECT_TRUE(brem::utf8::is_blank(" \xE2\x80\xA8 "));
  EXPECT_FALSE(brem::utf8::is_blank(" a "));
}

TEST(Utf8, DecodeEncodeAndCount) {
  std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  auto d = brem::utf8::decode(s);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1], U'\u00E9');
  EXPECT_EQ(d[3], U'\U0001F600');
  EXPECT_EQ(brem::utf8::encode(d), s);
  EXPECT_EQ(brem::utf8::char_count(s), 4u);
  // Prefixes end on scalar boundaries, however many bytes each scalar takes.
  const size_t prefix[] = {0, 1, 3, 6, 10, 10};
  for (size_t n = 0; n < 6; ++n) EXPECT_EQ(brem::utf8::prefix_bytes(s, n), prefix[n]) << n;
  EXPECT_EQ(brem::utf8::ascii_upper("varchar(\xC3\xA9)"), "VARCHAR(\xC3\xA9)");
}

}  // namespace
