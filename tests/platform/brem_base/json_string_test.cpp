/*
 * Reads and writes JSON string literals. read_string starts at the opening quote, appends the
 * decoded text to the output and moves the position past the closing quote, or returns an error
 * with a byte offset. append_string does the reverse, and the last test feeds its output back
 * through read_string.
 */
#include "brem/json_string.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brem::json {
namespace {

TEST(JsonString, DecodesEscapesAndLeavesThePositionAfterTheQuote) {
  struct Case {
    std::string text;  // the literal, then one byte that must not be read
    std::string decoded;
  } cases[] = {
      {R"("plain"x)", "plain"},
      {R"(""x)", ""},
      {R"("\"\\\/\b\f\n\r\t"x)", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC"x)", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00"x)", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"x", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {R"("\u0000"x)", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    // Text already in the output shows that decoding appends and does not clear.
    std::string out = "kept:";
    auto r = read_string(c.text, pos, out);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(out, "kept:" + c.decoded) << c.text;
    // The last byte is the trailing x, so size - 1 is the position just after the closing quote.
    EXPECT_EQ(pos, c.text.size() - 1) << c.text;
  }
}

TEST(JsonString, NamesEachFaultAndWhereItIs) {
  struct Case {
    std::string text;
    StringError error;
    size_t at;
  } cases[] = {
      {R"("abc)", StringError::Unterminated, 4},
      {R"("abc\)", StringError::TruncatedEscape, 5},
      {R"("\u12)", StringError::TruncatedEscape, 5},
      {R"("\u12")", StringError::TruncatedEscape, 6},
      {R"("\ud800\u12")", StringError::TruncatedEscape, 12},
      {"\"a\x01\"", StringError::ControlCharacter, 2},
      {"\"a\n\"", StringError::ControlCharacter, 2},
      {R"("a\q")", StringError::InvalidEscape, 3},
      {R"("\u12g4")", StringError::InvalidEscape, 5},
      {R"("\ud800\u00g0")", StringError::InvalidEscape, 11},
      {R"("x\udc00")", StringError::LoneLowSurrogate, 2},
      {R"("x\ud800")", StringError::LoneHighSurrogate, 2},
      {R"("x\ud800\u0041")", StringError::LoneHighSurrogate, 2},
      {R"("x\ud800\ud800")", StringError::LoneHighSurrogate, 2},
      {"\"a\xC3\"", StringError::InvalidUtf8, 2},
      {"\"a\xED\xA0\x80\"", StringError::InvalidUtf8, 2},  // an encoded surrogate
      {"\"a\xFF\"", StringError::InvalidUtf8, 2},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    std::string out;
    auto r = read_string(c.text, pos, out);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().error, c.error) << c.text;
    EXPECT_EQ(r.error().at, c.at) << c.text;
  }
}

TEST(JsonString, StartsAtTheGivenQuote) {
  const std::string text = R"({"key":"value"})";
  // Index 7 is the opening quote of "value", after the brace, the five bytes of the quoted key and
  // the colon.
  size_t pos = 7;
  std::string out;
  ASSERT_TRUE(read_string(text, pos, out));
  EXPECT_EQ(out, "value");
  EXPECT_EQ(text.substr(pos), "}");
}

TEST(JsonString, WritesWhatItReadsBack) {
  std::string every;
  for (int c = 0; c < 0x80; ++c) every += static_cast<char>(c);
  every += "caf\xC3\xA9 \xF0\x9F\x98\x80";
  std::string out = "x";
  append_string(out, every);
  // Fourteen characters are the leading x, the opening quote and two six-character escapes.
  EXPECT_EQ(out.substr(0, 14), "x\"\\u0000\\u0001") << "control characters by number, lower case";
  // Codes 8 to 13 in a row: only 11 has no short escape, so it is written by number.
  EXPECT_NE(out.find("\\b\\t\\n\\u000b\\f\\r"), std::string::npos) << "and by name";
  EXPECT_NE(out.find(" !\\\"#"), std::string::npos);
  EXPECT_NE(out.find("[\\\\]"), std::string::npos);
  EXPECT_NE(out.find("/0"), std::string::npos) << "the solidus as it is";
  // Position 1 skips the x that was in the output before the literal.
  size_t pos = 1;
  std::string back;
  ASSERT_TRUE(read_string(out, pos, back));
  EXPECT_EQ(back, every);
  EXPECT_EQ(pos, out.size());
}

}  // namespace
}  // namespace brem::json
