/*
 * Derives colours and draws framed cards into a Scene. A card is a fill followed by a stroke one
 * unit wide, whose outline is pulled in by half a unit so the line stays inside the card's
 * rectangle. The fill has to come first, since it would otherwise cover that line.
 */
#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "brem_ui/render/scene.hpp"

namespace brem_ui::paint {

Color with_alpha(Color c, uint8_t alpha) {
  c.a = alpha / 255.f;
  return c;
}

Color lerp(Color a, Color b, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b),
          a.a + t * (b.a - a.a)};
}

}  // namespace brem_ui::paint

namespace brem_ui::surface {

Color edge_on(Color fill) {
  // Light fills get an edge 14 % towards black, dark ones 20 % towards white:
  // visible as a line, never as a border that shouts.
  Color e = relative_luminance(fill) > 0.35 ? paint::lerp(fill, tokens::colors::BLACK, 0.14f)
                                            : paint::lerp(fill, tokens::colors::WHITE, 0.20f);
  // The blend mixes alpha too; the edge is made opaque here, and card() then scales it by the
  // fill's own alpha.
  e.a = 1;
  return e;
}

RoundedRect edge_outline(const Rect& rect, double radius) {
  Rect r = rect.inset(0.5, 0.5);
  // A side shorter than one unit would turn inside out after the inset, so it collapses to its
  // middle: 10 to 10.6 becomes 10.3.
  if (r.x1 < r.x0) r.x0 = r.x1 = (rect.x0 + rect.x1) / 2;
  if (r.y1 < r.y0) r.y0 = r.y1 = (rect.y0 + rect.y1) / 2;
  double half = std::min(r.width(), r.height()) / 2;
  return {r, std::clamp(radius - 0.5, 0.0, half)};
}

void card(Scene& scene, const Affine& transform, const Rect& rect, Color fill, double radius) {
  double half = std::min(rect.width(), rect.height()) / 2;
  // An inverted rectangle gives a negative half; std::clamp needs an upper bound no lower than 0.
  double r = std::clamp(radius, 0.0, std::max(half, 0.0));
  scene.fill(FillRule::NonZero, transform, fill, RoundedRect{rect, r});
  Color edge = edge_on(fill);
  edge.a = 0.9f * fill.a;
  scene.stroke(Stroke{1.0}, transform, edge, edge_outline(rect, r));
}

}  // namespace brem_ui::surface

namespace brem_ui::chrome::shell {

Color panel_ground(const Theme& theme) {
  return theme.colors.ground_raised;
}

Color panel_border(const Theme& theme) {
  Color c = paint::lerp(theme.colors.rule, theme.colors.ink, 0.08f);
  c.a = 1;
  return c;
}

void floating_card(Scene& scene, const Affine& t, const Rect& rect, const Theme& theme,
                   double radius) {
  // A soft lift: a few widening, fainter layers, a little lower than the card.
  Color shadow = tokens::colors::BLACK;
  const struct {
    double spread, drop;
    float alpha;
  } layers[] = {{12, 10, 0.018f}, {6, 5, 0.03f}, {2, 1.5, 0.05f}};
  // The layers overlap, so the shadow darkens towards the card. The widest reaches 2 units above
  // it (12 - 10) and 22 below.
  for (const auto& l : layers) {
    shadow.a = l.alpha;
    scene.fill(
        FillRule::NonZero, t, shadow,
        RoundedRect{rect.translated(0, l.drop).inset(-l.spread, -l.spread), radius + l.spread});
  }
  scene.fill(FillRule::NonZero, t, panel_ground(theme), RoundedRect{rect, radius});
  scene.stroke(Stroke{1.0}, t, panel_border(theme), surface::edge_outline(rect, radius));
}

}  // namespace brem_ui::chrome::shell
