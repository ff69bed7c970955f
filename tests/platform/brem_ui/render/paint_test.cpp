// Geometry, colours and paint helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/theme.hpp"

using namespace brem_ui;

// Checks the value types that drawing rests on, then the theme and the surface helpers built from
// them. Rectangles, transforms and colours are compared with results worked out by hand, while
// theme colours are judged by contrast and luminance so that shades may change within limits. The
// card test records into a Scene and inspects its commands, so no pixels are rendered.
TEST(Geometry, RectContainsIsHalfOpenAndEmptyHoldsNothing) {
  Rect r{10, 20, 30, 40};
  struct Case {
    Point p;
    bool inside;
  } cases[] = {{{10, 20}, true},  {{29.999, 39.999}, true}, {{30, 25}, false},
               {{15, 40}, false}, {{9.999, 25}, false},     {{15, 19.999}, false}};
  for (auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  // The width is zero although the height is 4, and one empty side is enough for the rect to hold
  // no point.
  EXPECT_FALSE((Rect{5, 5, 5, 9}.contains({5, 6})));
  EXPECT_TRUE((Rect{5, 5, 5, 9}.is_empty()));
  EXPECT_TRUE((Rect{}.is_empty()));
}

TEST(Geometry, AffineComposesRightToLeft) {
  Affine scale2 = Affine::scale(2);
  Affine move = Affine::translate(10, 5);
  // (A * B)(p) = A(B(p)): translate first, then scale.
  EXPECT_EQ((scale2 * move).apply({1, 1}), (Point{22, 12}));
  // then_translate moves after scaling: (1, 1) → (2, 2) → (12, 7). pre_translate moves before it,
  // so the offset is scaled as well: (0, 0) → (10, 5) → (20, 10).
  EXPECT_EQ(scale2.then_translate(10, 5).apply({1, 1}), (Point{12, 7}));
  EXPECT_EQ(scale2.pre_translate(10, 5).apply({0, 0}), (Point{20, 10}));
  EXPECT_EQ(Affine::identity().pre_translate(3, 4).translation(), (Point{3, 4}));
}

TEST(Colors, EightBitConversionRoundsAndClamps) {
  // 0.5 × 255 = 127.5 rounds up to 128. Below, −1 and 2 are clamped to 0 and 255.
  EXPECT_EQ((Color{0.5f, 0, 1, 1}.to_rgba8()), (std::array<uint8_t, 4>{128, 0, 255, 255}));
  EXPECT_EQ((Color{-1, 2, 0.2f, 0}.to_rgba8()), (std::array<uint8_t, 4>{0, 255, 51, 0}));
  Color c = Color::from_rgba8(12, 34, 56, 78);
  EXPECT_EQ(c.to_rgba8(), (std::array<uint8_t, 4>{12, 34, 56, 78}));
}

TEST(Paint, WithAlphaReplacesOnlyAlpha) {
  Color c{0.1f, 0.2f, 0.3f, 0.9f};
  Color a = paint::with_alpha(c, 60);
  // The alpha argument is on the 0 to 255 scale, while the stored channel runs from 0 to 1.
  EXPECT_FLOAT_EQ(a.a, 60 / 255.f);
  EXPECT_FLOAT_EQ(a.r, 0.1f);
  EXPECT_FLOAT_EQ(paint::with_alpha(c, 255).a, 1.f);
}

TEST(Theme, LightThemeIsLegible) {
  Theme t = Theme::light();
  const Colors& c = t.colors;
  auto contrast = [](Color a, Color b) {
    double la = tokens::colors::relative_luminance(a), lb = tokens::colors::relative_luminance(b);
    // The lighter colour goes on top, so the ratio is at least 1 whichever way round the colours
    // are passed.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
  };
  // Body text and secondary text on the ground meet WCAG AA; white on the accent too.
  EXPECT_GE(contrast(c.ink, c.ground), 7.0);
  EXPECT_GE(contrast(c.ink_muted, c.ground), 4.5);
  EXPECT_GE(contrast(tokens::colors::WHITE, c.accent), 4.5);
  EXPECT_GE(contrast(c.error, c.ground), 4.5);
  EXPECT_GE(contrast(c.info, c.ground), 4.5);
  EXPECT_EQ(t.spacing, 4.f);
  EXPECT_EQ(t.results_offset_scale, 1.4f);
}

TEST(Paint, OnSurfacePicksTheReadableContentColour) {
  Theme t = Theme::light();
  const Colors& c = t.colors;
  auto [on_accent, hint] = c.on_surface(c.accent);
  EXPECT_EQ(on_accent, tokens::colors::WHITE);
  EXPECT_LT(hint.a, 1.f);  // the secondary colour is quieter
  EXPECT_EQ(c.on_surface(c.ground).first, c.ink);
  EXPECT_EQ(c.on_surface(c.ground).second, c.ink_muted);
  EXPECT_EQ(c.on_surface(c.control_fill).first, c.ink);
  EXPECT_EQ(c.on_surface(c.ink).first, tokens::colors::WHITE);
}

TEST(Paint, EdgesAreQuietLinesThatCoverWholePixels) {
  Theme t = Theme::light();
  Color e = surface::edge_on(t.colors.ground_raised);
  // The edge is darker than a light surface and, further down, lighter than a dark one, so it
  // shows on both.
  EXPECT_LT(tokens::colors::relative_luminance(e),
            tokens::colors::relative_luminance(t.colors.ground_raised));
  EXPECT_EQ(e.a, 1.f);
  Color dark = surface::edge_on(t.colors.ink);
  EXPECT_GT(tokens::colors::relative_luminance(dark),
            tokens::colors::relative_luminance(t.colors.ink));

  RoundedRect o = surface::edge_outline({10, 20, 110, 60}, 8);
  // A one-pixel line is centred on its path. Moving the path in by half a pixel makes the left
  // edge cover 10 to 11 exactly, and the radius shrinks by the same half, from 8 to 7.5.
  EXPECT_EQ(o.rect, (Rect{10.5, 20.5, 109.5, 59.5}));
  EXPECT_DOUBLE_EQ(o.radius, 7.5);
  // The radius never exceeds half the smaller side; a degenerate rect stays in place.
  EXPECT_DOUBLE_EQ(surface::edge_outline({0, 0, 10, 4}, 12).radius, 1.5);
  // This rect is only 0.5 wide, so an inset of 0.5 from both sides would turn it inside out.
  RoundedRect tiny = surface::edge_outline({5, 5, 5.5, 5.5}, 2);
  EXPECT_FALSE(tiny.rect.x1 < tiny.rect.x0);
  EXPECT_GE(tiny.radius, 0);
}

TEST(Paint, CardIsAFillWithAnEdgeAndClampsItsRadius) {
  Scene s;
  Theme t = Theme::light();
  surface::card(s, Affine::translate(5, 0), {0, 0, 40, 10}, t.colors.control_fill, 9);
  ASSERT_EQ(s.commands().size(), 2u);
  // The fill is recorded before the edge, so the line is drawn on top of it.
  auto* fill = std::get_if<Scene::Fill>(&s.commands()[0]);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->color, t.colors.control_fill);
  // The requested radius of 9 is cut to half the height of 10.
  EXPECT_EQ(std::get<RoundedRect>(fill->shape).radius, 5);
  EXPECT_EQ(fill->transform, Affine::translate(5, 0));
  auto* edge = std::get_if<Scene::StrokeShape>(&s.commands()[1]);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->style.width, 1);
  EXPECT_EQ(edge->style.join, Join::Round);
  EXPECT_EQ(edge->style.cap, Cap::Round);
  // The shape stays in the card's own coordinates; the shift by 5 is held only in the transform.
  EXPECT_EQ(std::get<RoundedRect>(edge->shape).rect, (Rect{0.5, 0.5, 39.5, 9.5}));
  EXPECT_NE(chrome::shell::panel_border(t), chrome::shell::panel_ground(t));
}
