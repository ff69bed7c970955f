/*
 * Checks random version 4 ids and the text forms the parser takes. Whatever form was read,
 * printing gives lower case with hyphens.
 */
#include "brem/uuid.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Uuid, NewV4IsRandomVersion4AndPrintsLowerHyphenated) {
  brem::Uuid a = brem::Uuid::new_v4(), b = brem::Uuid::new_v4();
  EXPECT_NE(a, b);
  std::string t = a.to_string();
  ASSERT_EQ(t.size(), 36u);
  EXPECT_EQ(t[8], '-');
  // Index 14 is the first digit of the third group, which holds the version.
  EXPECT_EQ(t[14], '4');
  for (char c : t) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  EXPECT_EQ(brem::Uuid::parse(t), a);
}

TEST(Uuid, ParsesTheUsualForms) {
  const std::string canon = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const char* good[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* g : good) {
    auto u = brem::Uuid::parse(g);
    ASSERT_TRUE(u) << g;
    EXPECT_EQ(u->to_string(), canon);
  }
  // Parsing takes the whole text or nothing: a missing digit, a wrong separator, a non-hex digit,
  // an unclosed brace or a leading space is enough to refuse it.
  const char* bad[] = {
      "",
      "not-a-uuid",
      "67e55044-10b1-426f-9247-bb680e5fe0c",  // 35
      "67e55044x10b1-426f-9247-bb680e5fe0c8",
      "67e55044-10b1-426f-9247-bb680e5fe0cg",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8",
      " 67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* b : bad) EXPECT_FALSE(brem::Uuid::parse(b)) << b;
}

}  // namespace
