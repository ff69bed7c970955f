// Metrics, column fitting, scrolling and hit tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "grid_fixture.hpp"

namespace cobble {
namespace {

using namespace grid_test;
using brem_ui::Point;
using brem_ui::Rect;

double width_of(const std::string& text) {
  return renderer().measure(text, 13).width;
}

TEST(GridFit, MetricsFollowTheTextHeight) {
  ResultGrid g;
  g.header_height = g.row_height = 0;
  g.measure_metrics(renderer());
  const double h = renderer().measure("Ag", 13).height;
  EXPECT_EQ(g.header_height, std::max(h + 12, 30.0));
  EXPECT_EQ(g.row_height, std::max(h + 8, 26.0));
}

TEST(GridFit, WidthsFromHeadersAndTheFirstRows) {
  const std::string header30(30, 'h');
  const std::string long_text(200, 'w');
  const std::string forty_x(40, 'x');
  std::vector<Row> rows;
  // Column 0: short everywhere. Column 1: a 30-character header, short cells.
  // Column 2: a very long text. Column 3: 100 x's, of which 40 are measured.
  // Column 4: short in the first 60 rows, long in row 60.
  for (int i = 0; i < 61; ++i)
    rows.push_back({I(i), T("a"), T(i == 5 ? long_text : "b"), T(std::string(100, 'x')),
                    T(i == 60 ? long_text : "c"), T("ignored beyond the columns")});
  rows.push_back({I(7)});  // a short row
  QueryResult r = table({"id", header30, "long", "cut", "late"}, std::move(rows));
  ResultGrid g;
  g.fit_columns(r, renderer());
  ASSERT_EQ(g.column_widths.size(), 5u);
  EXPECT_EQ(g.column_widths[0], 70) << "never below the minimum";
  EXPECT_EQ(g.column_widths[1], width_of(header30) + 36);
  EXPECT_EQ(g.column_widths[2], 360) << "a long text widens to the cap only";
  ASSERT_LT(width_of(forty_x) + 20, 360);
  EXPECT_EQ(g.column_widths[3], width_of(forty_x) + 20) << "cells are measured to 40 characters";
  EXPECT_EQ(g.column_widths[4], std::max(width_of("late") + 36, 70.0)) << "row 60 is not read";
  EXPECT_EQ(g.total_width(), g.column_widths[0] + g.column_widths[1] + g.column_widths[2] +
                                 g.column_widths[3] + g.column_widths[4]);
}

// A header wider than the cap keeps its width until a cell asks for even
// more, which brings it down to the cap.
TEST(GridFit, AHeaderBeyondTheCap) {
  const std::string header(32, 'M');
  const std::string cell(40, 'W');
  const double header_width = width_of(header) + 36;
  ASSERT_GT(header_width, 360);
  ASSERT_GT(width_of(cell) + 20, header_width);
  ResultGrid g;
  g.fit_columns(table({header}, {{T("short")}}), renderer());
  EXPECT_EQ(g.column_widths[0], header_width);
  g.fit_columns(table({header}, {{T("short")}, {T(cell)}}), renderer());
  EXPECT_EQ(g.column_widths[0], 360);
}

TEST(GridFit, ANewResultResetsScrollingAndKeepsTheSort) {
  ResultGrid g;
  g.viewport = {0, 0, 300, 300};
  g.sort_column = 0;
  g.ascending = false;
  g.hovered_row = 4;
  g.first_visible_row = 9;
  g.scroll_x = 40;
  g.column_widths = {10, 10, 10};
  g.fit_columns(column({I(1), I(3), I(2)}), renderer());
  EXPECT_EQ(g.first_visible_row, 0u);
  EXPECT_EQ(g.scroll_x, 0);
  EXPECT_EQ(g.sort_column, 0u);
  EXPECT_FALSE(g.ascending);
  EXPECT_EQ(g.hovered_row, 4u);
  EXPECT_EQ(g.column_widths.size(), 1u);
  EXPECT_EQ(g.row_order, (std::vector<size_t>{1, 2, 0}));

  g.fit_columns(QueryResult::empty(), renderer());
  EXPECT_TRUE(g.column_widths.empty());
  EXPECT_TRUE(g.row_order.empty());
}

// Header 30, rows 26: a 170 px viewport shows 5 whole rows.
ResultGrid five_row_grid() {
  ResultGrid g;
  g.viewport = {0, 0, 400, 170};
  g.column_widths = {300, 300, 400};  // 1000 px: up to 600 px of horizontal scroll
  return g;
}

TEST(GridScroll, RowsClampToTheLastFullPage) {
  struct Case {
    size_t first;
    int64_t delta;
    size_t total;
    size_t expected;
  };
  const Case cases[] = {
      {0, -1, 20, 0},        {3, -10, 20, 0}, {4, -3, 20, 1},         {0, 100, 20, 15},
      {14, 1, 20, 15},       {15, 1, 20, 15}, {0, 3, 4, 0},           {0, 1, 5, 0},
      {0, 1, 6, 1},          {10, 0, 8, 3},   {0, INT64_MAX, 20, 15}, {5, INT64_MIN, 20, 0},
      {SIZE_MAX, 1, 20, 15}, {2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ResultGrid g = five_row_grid();
    ASSERT_EQ(g.visible_rows(), 5u);
    g.first_visible_row = c.first;
    g.scroll_rows_by(c.delta, c.total);
    EXPECT_EQ(g.first_visible_row, c.expected)
        << "from " << c.first << " by " << c.delta << " of " << c.total;
  }
}

TEST(GridScroll, PixelsClampToTheOverflow) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double from, dx, expected;
  };
  const Case cases[] = {
      {0, -5, 0},      {0, 700, 600},  {100, 50, 150},           {600, 0.5, 600},
      {100, inf, 600}, {100, -inf, 0}, {100, std::nan(""), 100},
  };
  for (const Case& c : cases) {
    ResultGrid g = five_row_grid();
    g.scroll_x = c.from;
    g.scroll_x_by(c.dx);
    EXPECT_EQ(g.scroll_x, c.expected) << c.from << " by " << c.dx;
  }
  // Columns narrower than the viewport cannot scroll at all.
  ResultGrid g = five_row_grid();
  g.column_widths = {100, 100};
  EXPECT_EQ(g.max_scroll_x(), 0);
  g.scroll_x_by(30);
  EXPECT_EQ(g.scroll_x, 0);
}

TEST(GridScroll, VisibleRowsAreWholeRowsBelowTheHeader) {
  struct Case {
    double height;
    size_t rows;
  };
  const Case cases[] = {{170, 5}, {185.9, 5}, {186, 6}, {30, 0}, {20, 0}, {0, 0}, {-50, 0}};
  for (const Case& c : cases) {
    ResultGrid g;
    g.viewport = {0, 10, 100, 10 + c.height};
    EXPECT_EQ(g.visible_rows(), c.rows) << c.height;
  }
}

// Viewport (100, 50) – (500, 300): header band y 50 to 80, eight 26 px rows
// (80 to 288), columns [100, 180), [180, 300), [300, 400).
ResultGrid hit_grid() {
  ResultGrid g;
  g.viewport = {100, 50, 500, 300};
  g.column_widths = {80, 120, 100};
  g.row_order.resize(20);
  return g;
}

TEST(GridHits, HeaderColumnsAtTheirBorders) {
  struct Case {
    Point p;
    std::optional<size_t> column;
  };
  const std::optional<size_t> none;
  const Case cases[] = {
      {{100, 50}, 0},      {{179.99, 79.99}, 0}, {{180, 60}, 1},    {{299.99, 60}, 1},
      {{300, 60}, 2},      {{399.99, 60}, 2},    {{400, 60}, none}, {{450, 60}, none},
      {{99.99, 60}, none}, {{150, 49.99}, none}, {{150, 80}, none},
  };
  const ResultGrid g = hit_grid();
  for (const Case& c : cases)
    EXPECT_EQ(g.header_column_at(c.p), c.column) << c.p.x << ", " << c.p.y;

  // Scrolled: columns start left of the viewport, and its right edge counts.
  ResultGrid s = hit_grid();
  s.column_widths = {200, 300};
  s.scroll_x = 30;  // [70, 270), [270, 570)
  EXPECT_EQ(s.header_column_at({100, 60}), 0u);
  EXPECT_EQ(s.header_column_at({270, 60}), 1u);
  EXPECT_EQ(s.header_column_at({500, 60}), 1u);
  EXPECT_EQ(s.header_column_at({500.01, 60}), none);
}

TEST(GridHits, RowsAtTheirBorders) {
  struct Case {
    Point p;
    std::optional<size_t> row;
  };
  const std::optional<size_t> none;
  const Case cases[] = {
      {{150, 80}, 0},       {{150, 105.99}, 0},
      {{150, 106}, 1},      {{150, 287.99}, 7},
      {{150, 288}, none},   {{150, 299}, none},
      {{150, 79.99}, none}, {{100, 90}, 0},
      {{500, 90}, 0},       {{99.99, 90}, none},
      {{500.01, 90}, none}, {{450, 90}, 0},  // right of the last column, still in the viewport
  };
  const ResultGrid g = hit_grid();
  for (const Case& c : cases) EXPECT_EQ(g.row_at(c.p), c.row) << c.p.x << ", " << c.p.y;

  // Positions count from the first visible row and end with the row order.
  ResultGrid s = hit_grid();
  s.first_visible_row = 15;
  EXPECT_EQ(s.row_at({150, 80 + 4 * 26}), 19u);
  EXPECT_EQ(s.row_at({150, 80 + 5 * 26}), none);
  s.first_visible_row = SIZE_MAX;  // stale, far beyond the order
  EXPECT_EQ(s.row_at({150, 80 + 2 * 26}), none);

  // A viewport shorter than the header band shows no rows to hit.
  ResultGrid flat = hit_grid();
  flat.viewport = {100, 50, 500, 70};
  EXPECT_EQ(flat.visible_rows(), 0u);
  for (double y : {50.0, 69.0, 80.0, 120.0}) EXPECT_EQ(flat.row_at({150, y}), none) << y;
}

}  // namespace
}  // namespace cobble
