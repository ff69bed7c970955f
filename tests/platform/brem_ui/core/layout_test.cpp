// The layout tree: lengths, percentages, growth, measured and auto-sized nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "brem_ui/core/layout.hpp"
#include "brem_ui/render/geometry.hpp"

using namespace brem_ui;

// Checks the layout tree by building small trees of styled nodes, computing them against a fixed
// window size and comparing the resulting boxes. Leaves are created first because a container
// takes its children's ids on creation, and sizes and positions are read only after compute_layout
// has run on the root. Locations are read per node, while absolute_rect gives corners in root
// coordinates.
TEST(Layout, ColumnOfLengthPercentGrowAndMeasuredChildren) {
  LayoutTree tree;
  NodeId header = tree.new_leaf(Style::sized(Dimension::percent(1), Dimension::length(38)));
  NodeId half = tree.new_leaf(Style::sized(Dimension::auto_(), Dimension::percent(0.5)));
  NodeId measured = tree.new_leaf(Style{});
  KnownDimensions seen;
  // The callback writes to seen by reference, so seen has to outlive compute_layout, which is what
  // calls it.
  tree.set_measure(measured, [&](KnownDimensions k, AvailableSpace, AvailableSpace) {
    seen = k;
    return Size{50, 20};
  });
  Style grow;
  grow.flex_grow = 1;
  NodeId rest = tree.new_leaf(grow);
  NodeId root =
      tree.new_with_children(Style::fill(), std::vector<NodeId>{header, half, measured, rest});
  tree.compute_layout(root, {1280, 800});

  EXPECT_EQ(tree.layout(root).size, (Size{1280, 800}));
  EXPECT_EQ(tree.layout(header).size, (Size{1280, 38}));
  EXPECT_EQ(tree.layout(half).location, (Point{0, 38}));
  EXPECT_EQ(tree.layout(half).size, (Size{1280, 400}));  // auto width stretches across
  // A measured child is told its stretched width and gives its height.
  ASSERT_TRUE(seen.width);
  EXPECT_EQ(*seen.width, 1280);
  EXPECT_EQ(tree.layout(measured).size, (Size{1280, 20}));
  // The growing child starts below the others, 38 + 400 + 20 = 458, and takes what is left, 800 −
  // 458 = 342.
  EXPECT_EQ(tree.layout(rest).location, (Point{0, 458}));
  EXPECT_EQ(tree.layout(rest).size, (Size{1280, 342}));
  EXPECT_EQ(tree.absolute_rect(rest), (Rect{0, 458, 1280, 800}));
}

TEST(Layout, RowWithPaddingGapAndRoundingKeepsNeighboursFlush) {
  LayoutTree tree;
  Style third;
  third.flex_grow = 1;
  NodeId a = tree.new_leaf(third), b = tree.new_leaf(third), c = tree.new_leaf(third);
  Style row = Style::fill();
  row.direction = Style::Direction::Row;
  row.padding = Edges::all(5);
  row.gap = 2;
  NodeId root = tree.new_with_children(row, std::vector<NodeId>{a, b, c});
  tree.compute_layout(root, {100, 50});
  // 100 − 10 padding − 4 gap = 86 over three: 28.67 each, rounded at the edges.
  Rect ra = tree.absolute_rect(a), rb = tree.absolute_rect(b), rc = tree.absolute_rect(c);
  // The unrounded edges are 5, 33.67, 35.67, 64.33, 66.33 and 95, which round to 5, 34, 36, 64, 66
  // and 95. Widths become 29, 28 and 29, yet both gaps stay exactly 2.
  EXPECT_EQ(ra.x0, 5);
  EXPECT_EQ(ra.y0, 5);
  EXPECT_EQ(ra.height(), 40);
  EXPECT_EQ(rb.x0 - ra.x1, 2);
  EXPECT_EQ(rc.x0 - rb.x1, 2);
  EXPECT_EQ(rc.x1, 95);
  for (Rect r : {ra, rb, rc}) EXPECT_EQ(r.x0, std::round(r.x0));

  // Rounding is on by default. The same tree is computed again after switching it off, and the
  // fractional width then comes through.
  tree.set_rounding(false);
  tree.compute_layout(root, {100, 50});
  EXPECT_NEAR(tree.layout(b).size.width, 86.0 / 3, 1e-4);
}

TEST(Layout, AutoSizedContainerWrapsItsChildrenAndTreesAreRebuildable) {
  LayoutTree tree;
  NodeId x = tree.new_leaf(Style::fixed(30, 10));
  NodeId y = tree.new_leaf(Style::fixed(20, 15));
  Style col;
  col.padding = Edges::all(1);
  NodeId box = tree.new_with_children(col, std::vector<NodeId>{x, y});
  Style row = Style::fill();
  row.direction = Style::Direction::Row;
  NodeId root = tree.new_with_children(row, std::vector<NodeId>{box});
  tree.compute_layout(root, {200, 100});
  // In a row the box is as wide as its widest child (+ padding) and stretched tall.
  EXPECT_EQ(tree.layout(box).size, (Size{32, 100}));
  // The second child sits below the padding and the first child: 1 + 10 = 11.
  EXPECT_EQ(tree.layout(y).location, (Point{1, 11}));
  tree.clear();
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_FALSE(tree.contains(root));
}
