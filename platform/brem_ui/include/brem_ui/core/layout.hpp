// A small flex layout: nodes stacked in a row or a column, each sized by a
// length, a percentage of its parent, a measure callback or its content,
// with the space left over shared among the nodes that grow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "brem_ui/render/geometry.hpp"

namespace brem_ui {

class Widget;

using NodeId = uint32_t;

struct Dimension {
  enum class Kind : uint8_t { Auto, Length, Percent };
  Kind kind = Kind::Auto;
  float value = 0;

  static Dimension auto_() { return {}; }
  static Dimension length(float px) { return {Kind::Length, px}; }
  // `fraction` of the parent's inner size: 1.0 is 100 %.
  static Dimension percent(float fraction) { return {Kind::Percent, fraction}; }
  bool operator==(const Dimension&) const = default;
};

struct Edges {
  float left = 0, top = 0, right = 0, bottom = 0;
  static Edges all(float v) { return {v, v, v, v}; }
  bool operator==(const Edges&) const = default;
};

struct Style {
  enum class Direction : uint8_t { Column, Row };
  Dimension width, height;
  Direction direction = Direction::Column;
  float flex_grow = 0;
  Edges padding;
  float gap = 0;

  static Style sized(Dimension w, Dimension h) {
    Style s;
    s.width = w;
    s.height = h;
    return s;
  }
  static Style fill() { return sized(Dimension::percent(1), Dimension::percent(1)); }
  static Style fixed(float w, float h) { return sized(Dimension::length(w), Dimension::length(h)); }
  bool operator==(const Style&) const = default;
};

struct AvailableSpace {
  enum class Kind : uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;

  static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  bool is_definite() const { return kind == Kind::Definite; }
};

struct KnownDimensions {
  std::optional<float> width, height;
};

// Position relative to the parent's top-left corner, and size.
struct NodeLayout {
  Point location;
  Size size;
};

using MeasureFn = std::function<Size(KnownDimensions, AvailableSpace, AvailableSpace)>;

class LayoutTree {
 public:
  NodeId new_leaf(Style style);
  NodeId new_with_children(Style style, std::span<const NodeId> children);
  void add_child(NodeId parent, NodeId child);
  const std::vector<NodeId>& children(NodeId node) const;

  void set_style(NodeId node, Style style);
  const Style& style(NodeId node) const;

  // Registers the widget whose measure() sizes an auto-sized leaf, and that
  // the toolkit focuses when a widget reports this node as the new focus.
  void set_widget(NodeId node, Widget* widget);
  Widget* widget(NodeId node) const;
  // A measure callback of its own; takes precedence over a widget's.
  void set_measure(NodeId node, MeasureFn measure);

  // Whether computed positions and sizes are rounded to whole pixels
  // (edges rounded in absolute coordinates, so neighbours stay flush).
  void set_rounding(bool snapped) { rounding_ = snapped; }
  bool rounding() const { return rounding_; }

  void compute_layout(NodeId root, Size available);
  const NodeLayout& layout(NodeId node) const;
  // The node's rect in the root's coordinates.
  Rect absolute_rect(NodeId node) const;

  bool contains(NodeId node) const { return node < nodes_.size(); }
  size_t size() const { return nodes_.size(); }
  void clear();

 private:
  struct Node {
    Style style;
    std::vector<NodeId> children;
    std::optional<NodeId> parent;
    Widget* widget = nullptr;
    MeasureFn measure;
    NodeLayout layout;
    Point absolute;
  };
  Size measure_node(NodeId id, KnownDimensions known, AvailableSpace w, AvailableSpace h);
  void layout_node(NodeId id, Size size);
  void finish(NodeId id, Point parent_abs);
  std::vector<Node> nodes_;
  bool rounding_ = true;
};

}  // namespace brem_ui
