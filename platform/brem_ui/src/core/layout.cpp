/*
 * Sizes and places a tree of boxes in rows or columns, much like a simple flexbox. Nodes sit in
 * one vector and refer to each other by index. compute_layout settles the root's size, layout_node
 * then works downwards, calling measure_node where a style leaves a child's main size open, and
 * finish adds up absolute positions before the optional rounding. Positions are results of that
 * run: changing a style or a child does not update them until compute_layout runs again.
 */
#include <algorithm>
#include <cmath>

#include "brem/fatal.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/core/widget.hpp"

namespace brem_ui {

namespace {
bool is_row(const Style& s) {
  return s.direction == Style::Direction::Row;
}

// A dimension resolved against a parent's inner size; nullopt when it is
// automatic or a percentage of something indefinite.
std::optional<float> resolve(const Dimension& d, std::optional<float> parent) {
  switch (d.kind) {
    case Dimension::Kind::Length:
      return std::max(d.value, 0.f);
    case Dimension::Kind::Percent:
      // A percentage is held as a fraction: 0.5 of a parent of 200 gives 100. Negative results
      // become 0.
      if (parent) return std::max(d.value * *parent, 0.f);
      return std::nullopt;
    case Dimension::Kind::Auto:
      return std::nullopt;
  }
  return std::nullopt;
}

// An unknown size turns into a max-content request, so the content is asked how large it would
// like to be.
AvailableSpace space_of(std::optional<float> v) {
  return v ? AvailableSpace::definite(*v) : AvailableSpace::max_content();
}
}  // namespace

// The id is the node's index in the vector, so ids from before a clear must not be used
// afterwards: they are handed out again from 0.
NodeId LayoutTree::new_leaf(Style style) {
  nodes_.push_back(Node{});
  nodes_.back().style = style;
  return static_cast<NodeId>(nodes_.size() - 1);
}

NodeId LayoutTree::new_with_children(Style style, std::span<const NodeId> children) {
  NodeId id = new_leaf(style);
  for (NodeId c : children) add_child(id, c);
  return id;
}

void LayoutTree::add_child(NodeId parent, NodeId child) {
  if (!contains(parent) || !contains(child) || parent == child)
    brem::fatal("layout: add_child with an unknown node");
  Node& c = nodes_[child];
  // A child has one parent at a time. It is taken out of the old list before being appended to the
  // new one, so adding it again to the same parent moves it to the end.
  if (c.parent) {
    auto& siblings = nodes_[*c.parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  c.parent = parent;
  nodes_[parent].children.push_back(child);
}

const std::vector<NodeId>& LayoutTree::children(NodeId node) const {
  return nodes_.at(node).children;
}

void LayoutTree::set_style(NodeId node, Style style) {
  nodes_.at(node).style = style;
}
const Style& LayoutTree::style(NodeId node) const {
  return nodes_.at(node).style;
}
void LayoutTree::set_widget(NodeId node, Widget* widget) {
  nodes_.at(node).widget = widget;
}
Widget* LayoutTree::widget(NodeId node) const {
  // An unknown node gives null here, while the accessors that use at() throw.
  return contains(node) ? nodes_[node].widget : nullptr;
}
void LayoutTree::set_measure(NodeId node, MeasureFn measure) {
  nodes_.at(node).measure = std::move(measure);
}

const NodeLayout& LayoutTree::layout(NodeId node) const {
  return nodes_.at(node).layout;
}

Rect LayoutTree::absolute_rect(NodeId node) const {
  const Node& n = nodes_.at(node);
  return Rect::from_origin_size(n.absolute, n.layout.size);
}

void LayoutTree::clear() {
  nodes_.clear();
}

// The node's content size: its measure callback, or its children stacked.
Size LayoutTree::measure_node(NodeId id, KnownDimensions known, AvailableSpace w,
                              AvailableSpace h) {
  Node& n = nodes_[id];
  // With both sides fixed the content cannot change the answer, so no callback or child is asked.
  if (known.width && known.height) return {*known.width, *known.height};
  Size s;
  // A measure callback takes precedence over the widget and the children. The widget is asked only
  // for a node without children; otherwise the children decide the size.
  if (n.measure) {
    s = n.measure(known, w, h);
  } else if (n.widget && n.children.empty()) {
    s = n.widget->measure(known, w, h);
  } else if (!n.children.empty()) {
    const Style& st = n.style;
    bool row = is_row(st);
    double main = 0, cross = 0;
    auto inner = [](AvailableSpace a, float pad) {
      return a.is_definite() ? std::optional<float>(std::max(a.value - pad, 0.f)) : std::nullopt;
    };
    std::optional<float> iw =
        known.width ? std::optional<float>(*known.width - st.padding.left - st.padding.right)
                    : inner(w, st.padding.left + st.padding.right);
    std::optional<float> ih =
        known.height ? std::optional<float>(*known.height - st.padding.top - st.padding.bottom)
                     : inner(h, st.padding.top + st.padding.bottom);
    for (NodeId c : n.children) {
      const Style& cs = nodes_[c].style;
      // Percentages of a child refer to the inner size, after padding. If that is unknown, they
      // resolve to nothing and the child is measured by its content.
      KnownDimensions ck{resolve(cs.width, iw), resolve(cs.height, ih)};
      Size cz = measure_node(c, ck, space_of(iw), space_of(ih));
      main += row ? cz.width : cz.height;
      cross = std::max(cross, row ? cz.height : cz.width);
    }
    // Gaps lie between children, so there is one fewer than there are children; the branch
    // guarantees at least one child, which keeps the subtraction from wrapping. Row widths 30 and
    // 50 with a gap of 10 and padding of 5 on each side give 90, then 100.
    main += st.gap * static_cast<double>(n.children.size() - 1);
    double pw = st.padding.left + st.padding.right, ph = st.padding.top + st.padding.bottom;
    s = row ? Size{main + pw, cross + ph} : Size{cross + pw, main + ph};
  }
  // A known side overrides the measured one, whatever the callback or widget returned.
  if (known.width) s.width = *known.width;
  if (known.height) s.height = *known.height;
  s.width = std::max(s.width, 0.0);
  s.height = std::max(s.height, 0.0);
  return s;
}

// Takes the node's final size and lays out its subtree. The node's own location is not set here
// but by the caller, relative to the parent.
void LayoutTree::layout_node(NodeId id, Size size) {
  nodes_[id].layout.size = size;
  const Style st = nodes_[id].style;
  const std::vector<NodeId> kids = nodes_[id].children;
  if (kids.empty()) return;
  bool row = is_row(st);
  float iw = std::max(static_cast<float>(size.width) - st.padding.left - st.padding.right, 0.f);
  float ih = std::max(static_cast<float>(size.height) - st.padding.top - st.padding.bottom, 0.f);
  float inner_main = row ? iw : ih;
  float inner_cross = row ? ih : iw;

  struct Item {
    NodeId id;
    double main, cross;
  };
  std::vector<Item> items;
  items.reserve(kids.size());
  // Gaps are counted as used up front, so they are not handed out as free space.
  double used = st.gap * static_cast<double>(kids.size() - 1);
  double grow_total = 0;
  for (NodeId c : kids) {
    const Style& cs = nodes_[c].style;
    std::optional<float> w = resolve(cs.width, iw);
    std::optional<float> h = resolve(cs.height, ih);
    // Flex items stretch across the cross axis unless sized there.
    std::optional<float> cross = row ? h : w;
    double cross_size = cross ? *cross : inner_cross;
    std::optional<float> main = row ? w : h;
    double main_size;
    if (main) {
      main_size = *main;
    } else {
      // The cross size is passed as known, so content whose height depends on its width, such as
      // wrapped text in a column, can be measured at the width it will get.
      KnownDimensions known = row ? KnownDimensions{std::nullopt, static_cast<float>(cross_size)}
                                  : KnownDimensions{static_cast<float>(cross_size), std::nullopt};
      Size m = measure_node(c, known, AvailableSpace::definite(iw), AvailableSpace::definite(ih));
      main_size = row ? m.width : m.height;
    }
    used += main_size;
    grow_total += std::max(cs.flex_grow, 0.f);
    items.push_back({c, main_size, cross_size});
  }
  double free = inner_main - used;
  // Free space is shared by flex_grow. With 300 inside, two children of 50 and a gap of 10, 190 is
  // free; grow values 1 and 3 add 47.5 and 142.5. A grow total below 1 still hands out everything.
  // When free is negative nothing shrinks, and the children run past the end.
  if (free > 0 && grow_total > 0)
    for (Item& it : items)
      it.main += free * std::max(nodes_[it.id].style.flex_grow, 0.f) / grow_total;

  double pos = row ? st.padding.left : st.padding.top;
  double cross_pos = row ? st.padding.top : st.padding.left;
  for (Item& it : items) {
    Node& c = nodes_[it.id];
    c.layout.location = row ? Point{pos, cross_pos} : Point{cross_pos, pos};
    // Recursion waits until growing is done, so a child's percentages and stretching use its final
    // size.
    layout_node(it.id, row ? Size{it.main, it.cross} : Size{it.cross, it.main});
    pos += it.main + st.gap;
  }
}

// Parents come before children, since each absolute position is the parent's absolute position
// plus the node's own relative one.
void LayoutTree::finish(NodeId id, Point parent_abs) {
  Node& n = nodes_[id];
  Point abs{parent_abs.x + n.layout.location.x, parent_abs.y + n.layout.location.y};
  n.absolute = abs;
  for (NodeId c : n.children) finish(c, abs);
}

void LayoutTree::compute_layout(NodeId root, Size available) {
  if (!contains(root)) brem::fatal("layout: compute_layout with an unknown node");
  const Style& st = nodes_[root].style;
  std::optional<float> aw = static_cast<float>(available.width);
  std::optional<float> ah = static_cast<float>(available.height);
  std::optional<float> w = resolve(st.width, aw), h = resolve(st.height, ah);
  Size size;
  if (w && h) {
    size = {*w, *h};
  } else {
    // Measured when at least one side is automatic. A side fixed by the style is kept, and the
    // other becomes the larger of content and available size, so a tall root may exceed the space
    // given.
    Size m = measure_node(root, {w, h}, space_of(aw), space_of(ah));
    // An automatic root fills what it is given, like a stretched flex item.
    size = {w ? *w : std::max(m.width, available.width),
            h ? *h : std::max(m.height, available.height)};
  }
  // layout_node leaves the root's location alone, so an old one has to be reset before finish
  // reads it.
  nodes_[root].layout.location = {};
  layout_node(root, size);
  finish(root, {});
  if (!rounding_) return;
  // Round absolute edges, then derive relative positions from the rounded
  // parent edge, so adjacent nodes share an edge without gaps or overlaps.
  std::vector<std::pair<NodeId, Point>> stack{{root, Point{}}};
  while (!stack.empty()) {
    auto [id, parent_rounded] = stack.back();
    stack.pop_back();
    Node& n = nodes_[id];
    double x0 = std::round(n.absolute.x), y0 = std::round(n.absolute.y);
    // The far edge is rounded, not the width. Three boxes of 33.3 have edges at 0, 33.3, 66.6 and
    // 99.9, which become 0, 33, 67 and 100, so the widths are 33, 34 and 33.
    double x1 = std::round(n.absolute.x + n.layout.size.width);
    double y1 = std::round(n.absolute.y + n.layout.size.height);
    n.layout.location = {x0 - parent_rounded.x, y0 - parent_rounded.y};
    n.layout.size = {x1 - x0, y1 - y0};
    n.absolute = {x0, y0};
    // Children are pushed after this node's absolute position was replaced, so they receive the
    // rounded one, while their own is still unrounded until they are popped.
    for (NodeId c : n.children) stack.push_back({c, n.absolute});
  }
}

}  // namespace brem_ui
