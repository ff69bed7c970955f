/*
 * Checks that a result holds either a value or an error, including move-only values and void, and
 * that taking the value of an error ends the process.
 */
#include "brem/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

brem::Expected<int, std::string> half(int x) {
  // Negative odd numbers are caught too, since -3 % 2 is -1, which is nonzero.
  if (x % 2) return brem::unexpected(std::string("odd"));
  return x / 2;
}

TEST(Expected, CarriesValueOrError) {
  auto a = half(4);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "odd");
  EXPECT_EQ(b.value_or(-1), -1);
}

TEST(Expected, MoveOnlyValuesAndVoid) {
  brem::Expected<std::unique_ptr<int>, std::string> p = std::make_unique<int>(7);
  ASSERT_TRUE(p);
  // Calling value() on an rvalue lets the unique_ptr be moved out, as it cannot be copied.
  std::unique_ptr<int> taken = std::move(p).value();
  EXPECT_EQ(*taken, 7);

  brem::Expected<void, std::string> ok;
  EXPECT_TRUE(ok);
  brem::Expected<void, std::string> bad = brem::unexpected(std::string("no"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no");
}

TEST(ExpectedDeathTest, ValueOfErrorAborts) {
  auto b = half(3);
  EXPECT_DEATH((void)b.value(), "Expected::value");
}

}  // namespace
