/*
 * Fixes what a cell shows, what it is charged against size budgets and how long text is cut. The
 * parts depend on each other: a text cell is cut when it is made, so its size counts the stored
 * prefix and marker, not the original length.
 */
#include "cells/cell_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cobble {
namespace {

// Whole reals below 1e15 keep a ".0", larger ones print bare digits. Fractions are rounded to six
// places and lose trailing zeros: 123456.7890001 becomes 123456.789. The sign survives rounding to
// zero, so -1e-7 shows "-0", but NaN never shows one.
TEST(CellValue, DisplayTexts) {
  struct Case {
    CellValue cell;
    std::string text;
  } cases[] = {
      {CellValue::null(), "NULL"},
      {CellValue::integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {CellValue::integer(42), "42"},
      {CellValue::real(100.0), "100.0"},
      {CellValue::real(3.0), "3.0"},
      {CellValue::real(-42.0), "-42.0"},
      {CellValue::real(0.0), "0.0"},
      {CellValue::real(-0.0), "-0.0"},
      {CellValue::real(1e15), "1000000000000000"},
      {CellValue::real(1e16), "10000000000000000"},
      {CellValue::real(999999999999999.0), "999999999999999.0"},
      {CellValue::real(123456.7890001), "123456.789"},
      {CellValue::real(0.99), "0.99"},
      {CellValue::real(1.0 / 3), "0.333333"},
      {CellValue::real(4.6), "4.6"},
      {CellValue::real(1e-7), "0"},
      {CellValue::real(-1e-7), "-0"},
      {CellValue::real(2.5e-6), "0.000003"},  // correctly rounded, not cut
      {CellValue::real(INFINITY), "inf"},
      {CellValue::real(-INFINITY), "-inf"},
      {CellValue::real(std::nan("")), "NaN"},
      {CellValue::real(-std::nan("")), "NaN"},
      {CellValue::text("plain"), "plain"},
      {CellValue::text(""), ""},
      {CellValue::bytes(1),
       "\xC2\xAB"
       "1 bytes\xC2\xBB"},
      {CellValue::bytes(0),
       "\xC2\xAB"
       "0 bytes\xC2\xBB"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell.display(), c.text);
}

TEST(CellValue, ApproximateSizes) {
  EXPECT_EQ(CellValue::null().approx_size(), 0u);
  EXPECT_EQ(CellValue::integer(1).approx_size(), 8u);
  EXPECT_EQ(CellValue::real(1).approx_size(), 8u);
  EXPECT_EQ(CellValue::text("abc").approx_size(), 3u);
  // A bytes cell costs nothing whatever length it reports.
  EXPECT_EQ(CellValue::bytes(1 << 20).approx_size(), 0u);
  // A cut text costs what it stores, the marker included.
  EXPECT_EQ(CellValue::text(std::string(20000, 'x')).approx_size(), 16384u + 15u);
}

TEST(CellValue, TruncationKeepsUtf8Boundaries) {
  EXPECT_EQ(kTruncationMarker.size(), 15u);
  std::string exact(16384, 'a');
  EXPECT_EQ(truncate_cell_text(exact), exact);

  // One byte over the limit is enough to cut. The result is 16399 bytes, longer than the 16385
  // that came in.
  std::string over(16385, 'a');
  EXPECT_EQ(truncate_cell_text(over), std::string(16384, 'a') + std::string(kTruncationMarker));

  // "é" (two bytes) straddles byte 16384: it is dropped whole.
  std::string straddle = std::string(16383, 'a') + "\xC3\xA9" + "tail";
  // Cutting at 16384 would keep the first byte of the pair and lose the second, so the cut backs
  // up to 16383.
  std::string cut = truncate_cell_text(straddle);
  EXPECT_EQ(cut, std::string(16383, 'a') + std::string(kTruncationMarker));

  // A four-byte character starting at 16382 is dropped whole too.
  std::string emoji = std::string(16382, 'a') + "\xF0\x9F\x98\x80" + "z";
  // The character covers bytes 16382 to 16385, so the cut backs up two bytes.
  EXPECT_EQ(truncate_cell_text(emoji), std::string(16382, 'a') + std::string(kTruncationMarker));
}

}  // namespace
}  // namespace cobble
