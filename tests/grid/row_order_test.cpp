// The row comparison and the sorts built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "grid/lower_case.hpp"
#include "grid_fixture.hpp"

namespace cobble {

// For gtest's messages (found by argument-dependent lookup).
void PrintTo(RowOrdering o, std::ostream* os) {
  *os << (o == RowOrdering::Less ? "Less" : o == RowOrdering::Equal ? "Equal" : "Greater");
}

namespace {

using namespace grid_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

RowOrdering reversed(RowOrdering o) {
  return static_cast<RowOrdering>(-static_cast<int>(o));
}

TEST(CompareRows, CellPairsAscendingAndDescending) {
  using enum RowOrdering;
  struct Case {
    const char* what;
    CellValue a, b;
    RowOrdering ascending;
  };
  const Case cases[] = {
      {"NULL before a value", N(), I(-5), Less},
      {"NULL before the text NULL", N(), T("NULL"), Less},
      {"two NULLs", N(), N(), Equal},
      {"Int against Float by value, not as text", I(2), F(10.5), Less},
      {"an Int is a double", I(3), F(3.0), Equal},
      {"large Ints that one double holds", I(9007199254740993), I(9007199254740992), Equal},
      {"NaN equals a number", F(kNaN), I(1), Equal},
      {"a number equals NaN", I(1), F(kNaN), Equal},
      {"infinity above every finite number", F(kInf), I(INT64_MAX), Greater},
      {"negative numbers", F(-0.5), I(-1), Greater},
      {"a number against a text compares as text", I(10), T("9"), Less},
      {"NaN against a text compares as text", F(kNaN), T("nan"), Equal},
      {"texts lower-cased", T("apple"), T("Banana"), Less},
      {"non-ASCII lower-cased",
       T("\xC3\x89"
         "COLE"),
       T("\xC3\xA9"
         "cole"),
       Equal},  // ÉCOLE, école
      {"bytewise after lower-casing",
       T("\xC3\x84"
         "pfel"),
       T("zebra"), Greater},  // Äpfel
      {"a proper prefix first", T("ab"), T("abc"), Less},
      {"the empty text first", T(""), T(" "), Less},
      // Full mappings: İ lower-cases to "i" and a combining dot above, and a
      // final capital sigma to ς; one-for-one mappings would answer otherwise.
      {"İ lower-cases to two scalars", T("\xC4\xB0"), T("i\xCC\x87"), Equal},
      {"final sigma", T("\xCE\xA3\xCE\x91\xCE\xA3"), T("\xCF\x83\xCE\xB1\xCF\x83"),
       Less},  // ΣΑΣ, σασ
      {"Bytes by their text", CellValue::bytes(5), CellValue::bytes(10), Greater},  // «5 vs «1
  };
  for (const Case& c : cases) {
    const QueryResult r = column({c.a, c.b});
    EXPECT_EQ(compare_rows(r, 0, 1, 0, true), c.ascending) << c.what;
    EXPECT_EQ(compare_rows(r, 0, 1, 0, false), reversed(c.ascending)) << c.what;
    EXPECT_EQ(compare_rows(r, 1, 0, 0, true), reversed(c.ascending)) << c.what;
  }
}

TEST(CompareRows, MissingCellsComeFirstAscendingAndLastDescending) {
  using enum RowOrdering;
  // Row 0 is short, row 1 has a NULL, row 2 a value; row 9 does not exist.
  const QueryResult r = table({"a", "b"}, {{I(1)}, {I(2), N()}, {I(3), T("x")}});
  struct Case {
    size_t a, b;
    RowOrdering ascending;
  };
  const Case cases[] = {
      {0, 1, Less}, {0, 2, Less}, {9, 1, Less}, {9, 0, Equal}, {9, 9, Equal}, {1, 2, Less},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_rows(r, c.a, c.b, 1, true), c.ascending) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_rows(r, c.a, c.b, 1, false), reversed(c.ascending)) << c.a << " vs " << c.b;
  }
  // A column beyond every row: all cells missing, all equal.
  EXPECT_EQ(compare_rows(r, 0, 2, 7, true), Equal);
}

TEST(UnicodeLower, FullMappingsAndBytesThatAreNotText) {
  EXPECT_EQ(unicode_lower("SELECT Ab"), "select ab");
  EXPECT_EQ(unicode_lower("\xE1\xBA\x9E"), "\xC3\x9F");                              // ẞ → ß
  EXPECT_EQ(unicode_lower("\xD0\x9C\xD0\x98\xD0\xA0"), "\xD0\xBC\xD0\xB8\xD1\x80");  // МИР → мир
  // Invalid bytes and NULs stay in place, and the text around them is still lower-cased.
  using namespace std::string_literals;
  EXPECT_EQ(unicode_lower("A\xFF\xC3\x89"
                          "B"),
            "a\xFF\xC3\xA9"
            "b");
  EXPECT_EQ(unicode_lower("\xC3\x89\0Z"s), "\xC3\xA9\0z"s);
  EXPECT_EQ(unicode_lower("\xC3"), "\xC3");  // a sequence cut short at the end
}

// Distinct values: clicking the header sorts ascending, clicking it again
// gives exactly the reverse, a third click ascending again.
TEST(GridSort, ClickingTheSortColumnFlipsTheDirection) {
  const QueryResult r =
      table({"n", "t"},
            {{I(3), T("c")}, {F(1.5), T("a")}, {I(-2), T("b")}, {F(10), T("d")}, {I(4), T("e")}});
  ResultGrid g;
  g.sort(r);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{0, 1, 2, 3, 4})) << "no sort column: result order";
  g.click_header(0, r);
  EXPECT_EQ(g.sort_column, 0u);
  EXPECT_TRUE(g.ascending);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{2, 1, 0, 4, 3}));  // -2, 1.5, 3, 4, 10
  g.click_header(0, r);
  EXPECT_FALSE(g.ascending);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{3, 4, 0, 1, 2}));
  g.click_header(0, r);
  EXPECT_TRUE(g.ascending);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{2, 1, 0, 4, 3}));

  // Another column always starts ascending; scrolling is not reset.
  g.click_header(0, r);
  g.first_visible_row = 2;
  g.scroll_x = 5;
  g.click_header(1, r);
  EXPECT_EQ(g.sort_column, 1u);
  EXPECT_TRUE(g.ascending);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{1, 2, 0, 3, 4}));
  EXPECT_EQ(g.first_visible_row, 2u);
  EXPECT_EQ(g.scroll_x, 5);
}

TEST(GridSort, EqualRowsKeepResultOrderAndNullsGoLastDescending) {
  const QueryResult r = column({T("b"), N(), T("A"), T("B"), N(), T("a"), CellValue::bytes(1)});
  ResultGrid g;
  g.sort_column = 0;
  g.sort(r);
  // NULL, NULL, then A a and b B (equal texts in result order), then «1 bytes»,
  // whose first byte is above every ASCII one.
  EXPECT_EQ(g.row_order, (std::vector<size_t>{1, 4, 2, 5, 0, 3, 6}));
  g.ascending = false;
  g.sort(r);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{6, 0, 3, 2, 5, 1, 4}));
}

TEST(GridSort, ASortColumnBeyondTheResultKeepsResultOrder) {
  const QueryResult r = column({T("z"), T("a"), I(1)});
  ResultGrid g;
  g.sort_column = 3;
  g.sort(r);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{0, 1, 2}));
  g.ascending = false;
  g.sort(r);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{0, 1, 2}));
}

// A column mixing NULLs, NaN, numbers of both kinds and texts (no order at
// all: 10 < "9" as text, "9" < 9.5 as text, 9.5 < 10 as numbers) sorts to a
// permutation with the NULLs and missing cells at the right end, under the
// sanitizers too.
TEST(GridSort, AColumnThatIsNoOrderStillSortsToAPermutation) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, 6);
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) {
    switch (pick(rng)) {
      case 0:
        rows.push_back({N()});
        break;
      case 1:
        rows.push_back({F(kNaN)});
        break;
      case 2:
        rows.push_back({I(i % 40)});
        break;
      case 3:
        rows.push_back({F(i % 13 + 0.5)});
        break;
      case 4:
        rows.push_back({T(std::to_string(i % 11))});
        break;
      case 5:
        rows.push_back({T(i % 2 ? "Zeta" : "\xC3\xA9t\xC3\xA9")});
        break;
      default:
        rows.push_back({});
        break;  // a short row: its cell is missing
    }
  }
  const QueryResult r = table({"mixed"}, std::move(rows));
  for (bool ascending : {true, false}) {
    ResultGrid g;
    g.sort_column = 0;
    g.ascending = ascending;
    g.sort(r);
    std::vector<size_t> sorted = g.row_order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> all(r.rows.size());
    std::iota(all.begin(), all.end(), size_t{0});
    ASSERT_EQ(sorted, all) << "a permutation of the rows";

    // Missing, then NULL, then the rest (ascending); the mirror descending.
    auto rank = [&](size_t row) {
      if (r.rows[row].empty()) return 0;
      return r.rows[row][0].is_null() ? 1 : 2;
    };
    std::vector<int> ranks;
    for (size_t row : g.row_order) ranks.push_back(rank(row));
    if (ascending)
      EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end()));
    else
      EXPECT_TRUE(std::is_sorted(ranks.rbegin(), ranks.rend()));
  }
}

// Where the comparison is a strict weak order (numbers without NaN, texts,
// NULLs), the order is the one std::stable_sort gives with it.
TEST(GridSort, AConsistentColumnSortsAsStdStableSort) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(0, 30);
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<CellValue> cells;
    for (int i = 0; i < 700; ++i) {
      const int v = value(rng);
      if (v == 0)
        cells.push_back(N());
      else if (kind == 0)
        cells.push_back(v % 2 ? I(v) : F(v / 3.0));
      else
        cells.push_back(T(std::string(v % 4 ? "k" : "K") + std::to_string(v % 7)));
    }
    const QueryResult r = column(std::move(cells));
    for (bool ascending : {true, false}) {
      ResultGrid g;
      g.sort_column = 0;
      g.ascending = ascending;
      g.sort(r);
      std::vector<size_t> expected(r.rows.size());
      std::iota(expected.begin(), expected.end(), size_t{0});
      std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
        return compare_rows(r, a, b, 0, ascending) == RowOrdering::Less;
      });
      EXPECT_EQ(g.row_order, expected) << "kind " << kind << " ascending " << ascending;
    }
  }
}

}  // namespace
}  // namespace cobble
