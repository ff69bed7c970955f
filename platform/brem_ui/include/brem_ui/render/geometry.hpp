// Plane geometry in logical pixels: points, sizes, rectangles, the shapes a
// scene draws and 2D affine transforms. Plain values, no allocation except
// for free-form paths.
#pragma once

#include <algorithm>
#include <variant>
#include <vector>

namespace brem_ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Edges x0 ≤ x1, y0 ≤ y1 by convention; a point is inside when
// x0 ≤ x < x1 and y0 ≤ y < y1, so an empty rect holds nothing.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  static Rect from_origin_size(Point origin, Size size) {
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  }
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Size size() const { return {width(), height()}; }
  Point origin() const { return {x0, y0}; }
  Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  bool is_empty() const { return !(x1 > x0) || !(y1 > y0); }
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  Rect inset(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 - dx, y1 - dy}; }
  Rect translated(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  Rect intersect(const Rect& o) const {
    Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
  }
  bool operator==(const Rect&) const = default;
};

// The radius is used as given; callers that want "at most half the smaller
// side" clamp it themselves.
struct RoundedRect {
  Rect rect;
  double radius = 0;
  bool operator==(const RoundedRect&) const = default;
};

struct Line {
  Point p0, p1;
  bool operator==(const Line&) const = default;
};

struct Circle {
  Point center;
  double radius = 0;
  bool operator==(const Circle&) const = default;
};

// A free-form path of move/line/cubic segments.
class BezPath {
 public:
  enum class Verb : unsigned char { Move, Line, Quad, Cubic, Close };
  struct Element {
    Verb verb;
    Point p[3];
    bool operator==(const Element&) const = default;
  };

  void move_to(Point p) { els_.push_back({Verb::Move, {p, {}, {}}}); }
  void line_to(Point p) { els_.push_back({Verb::Line, {p, {}, {}}}); }
  void quad_to(Point c, Point p) { els_.push_back({Verb::Quad, {c, p, {}}}); }
  void curve_to(Point c1, Point c2, Point p) { els_.push_back({Verb::Cubic, {c1, c2, p}}); }
  void close() { els_.push_back({Verb::Close, {}}); }
  const std::vector<Element>& elements() const { return els_; }
  bool operator==(const BezPath&) const = default;

 private:
  std::vector<Element> els_;
};

using Shape = std::variant<Rect, RoundedRect, Line, Circle, BezPath>;

// x' = a·x + c·y + e, y' = b·x + d·y + f (the cairo/kurbo layout).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Affine identity() { return {}; }
  static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  // this, then the other: (other ∘ this).
  Affine then(const Affine& o) const { return o * *this; }
  Affine then_translate(double x, double y) const { return translate(x, y) * *this; }
  Affine pre_translate(double x, double y) const { return *this * translate(x, y); }

  // Composition: (A * B).apply(p) == A.apply(B.apply(p)).
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  Point translation() const { return {e, f}; }
  bool operator==(const Affine&) const = default;
};

}  // namespace brem_ui
