/*
 * Checks that splice_text_diffed turns the text of an object into a given one with a single write,
 * or with none when the two are equal. The returned flag says whether anything was written, and
 * the document's revision counter shows how many writes it took.
 */
#include "docstore/text_diff.hpp"

#include "brem/utf8.hpp"

#include <gtest/gtest.h>

namespace docstore {
namespace {

TEST(SpliceTextDiffed, LeavesTheNewTextWithOneWrite) {
  struct Case {
    std::string old_text, new_text;
  } cases[] = {
      {"", "SELECT 1"},
      {"SELECT 1", ""},
      {"SELECT 1", "SELECT 12"},
      {"SELECT 1", "SELECT 21"},
      {"SELECT * FROM t", "SELECT a FROM t"},
      {"aaa", "aa"},  // prefix and suffix would overlap
      {"aa", "aaaa"},
      {"abcabc", "abc"},
      // Differences inside multi-byte scalars must not cut them.
      {"\xC3\xA9", "\xC3\xA8"},                    // é → è share the lead byte
      {"x\xE2\x82\xAC", "x\xE2\x82\xAD"},          // € → U+20AD
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x81!"},  // 😀 → 😁
      {"a\xC3\xA9z", "a\xC3\xA9\xC3\xA9z"},
      {"\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    Document doc;
    ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(doc.splice_text(t, 0, 0, c.old_text));
    // Read after the old text is in place, so that the setup's own splice is not counted.
    uint64_t before = doc.revision();
    auto r = splice_text_diffed(doc, t, c.new_text);
    ASSERT_TRUE(r) << c.new_text;
    EXPECT_TRUE(*r);
    EXPECT_EQ(*doc.text(t), c.new_text) << c.old_text << " -> " << c.new_text;
    // length() counts characters and not bytes, so a three-byte euro sign adds one.
    EXPECT_EQ(doc.length(t), brem::utf8::char_count(c.new_text));
    EXPECT_EQ(doc.revision(), before + 1) << "one splice";
  }
}

TEST(SpliceTextDiffed, EqualTextWritesNothingAndKeepsTheHeads) {
  Document doc;
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  ASSERT_TRUE(splice_text_diffed(doc, t, "SELECT 1"));
  ASSERT_TRUE(doc.commit());
  auto heads = doc.get_heads();
  uint64_t rev = doc.revision();
  auto r = splice_text_diffed(doc, t, "SELECT 1");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(doc.revision(), rev);
  EXPECT_FALSE(doc.has_pending());
  // commit() gives nothing when no change is pending, so the heads stay.
  EXPECT_FALSE(doc.commit());
  EXPECT_EQ(doc.get_heads(), heads);
}

TEST(SpliceTextDiffed, RepairsInvalidInputAndReportsBadObjects) {
  Document doc;
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  ASSERT_TRUE(splice_text_diffed(doc, t, "a\xFF"));
  EXPECT_EQ(*doc.text(t), "a\xEF\xBF\xBD");
  // The repaired form of the same bytes is what is already there.
  EXPECT_FALSE(*splice_text_diffed(doc, t, "a\xFF"));
  // The root is a map and 77 was not handed out as an id, so the two failures stay apart: wrong
  // type, and no object.
  EXPECT_EQ(splice_text_diffed(doc, ROOT, "x").error().kind, DocError::Kind::WrongObjectType);
  EXPECT_EQ(splice_text_diffed(doc, ObjId{77}, "x").error().kind, DocError::Kind::NoSuchObject);
}

}  // namespace
}  // namespace docstore
