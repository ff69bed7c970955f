/*
 * Pins colour mixing to values worked out by hand, then checks that the grid and column-kind
 * colours are derived from the theme. The second test uses mix_srgb for its own expected values,
 * so it shows which colours and weights are combined, while the rounding rests on the first test
 * alone.
 */
#include "palette/palette.hpp"

#include <gtest/gtest.h>

#include "brem_ui/render/paint.hpp"

namespace cobble {
namespace {

using brem_ui::Color;

TEST(Palette, MixRoundsHalvesAwayFromZeroAndIsOpaque) {
  // The inputs have alpha 0.5, and further down 0, to show that it has no effect on the opaque
  // result.
  const Color black{0, 0, 0, 0.5f};
  const Color white{1, 1, 1, 0.5f};
  struct Case {
    Color a, b;
    float t;
    Color expected;
  };
  const Case cases[] = {
      {black, white, 0.5f, {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}},  // 127.5 → 128
      {black, white, 1.7f, {1, 1, 1, 1}},                                // t beyond 1 is 1
      {black, white, -3.f, {0, 0, 0, 1}},                                // below 0 is 0
      {black, white, 0.25f, {64 / 255.f, 64 / 255.f, 64 / 255.f, 1}},    // 63.75 → 64
      {white, black, 0.5f, {128 / 255.f, 128 / 255.f, 128 / 255.f, 1}},  // 127.5 → 128
      {Color::from_rgba8(10, 200, 3, 0),
       Color::from_rgba8(11, 100, 4, 0),
       0.5f,
       {11 / 255.f, 150 / 255.f, 4 / 255.f, 1}},  // 10.5 → 11, 3.5 → 4
  };
  // Expected channels are whole steps of 1/255. In the last case green goes from 200 to 100 and
  // lands on 150 exactly, while red and blue fall on halves and round up.
  for (const Case& c : cases) {
    const Color m = mix_srgb(c.a, c.b, c.t);
    EXPECT_FLOAT_EQ(m.r, c.expected.r) << c.t;
    EXPECT_FLOAT_EQ(m.g, c.expected.g) << c.t;
    EXPECT_FLOAT_EQ(m.b, c.expected.b) << c.t;
    EXPECT_EQ(m.a, 1.f) << "the mix is always opaque";
  }
}

TEST(Palette, GridPaletteAndKindColoursFromTheTheme) {
  brem_ui::Theme theme = brem_ui::Theme::light();
  const brem_ui::Colors& c = theme.colors;
  const GridPalette p = grid_palette(theme);
  using brem_ui::paint::with_alpha;
  const Color black = brem_ui::tokens::colors::BLACK;
  EXPECT_EQ(p.header_fill, mix_srgb(c.ground_raised, black, 0.1f));
  EXPECT_EQ(p.stripe, with_alpha(c.tint, 8));
  EXPECT_EQ(p.rule, c.rule);
  EXPECT_EQ(p.null_ink, with_alpha(c.ink_muted, 150));
  EXPECT_EQ(p.number_ink, mix_srgb(c.ink, c.hue_integer, 0.25f));
  EXPECT_EQ(p.panel_fill, mix_srgb(c.ground, black, 0.08f));
  EXPECT_EQ(p.ground, c.ground);
  EXPECT_EQ(p.accent_wash, with_alpha(c.accent, 60));
  EXPECT_EQ(p.hover, with_alpha(c.tint, 18));

  // Temporal is the even mix of the Integer and Real colours. Blob and Other share the muted ink.
  const std::pair<ColumnKind, Color> kinds[] = {
      {ColumnKind::Integer, c.hue_integer},
      {ColumnKind::Real, c.info},
      {ColumnKind::Text, c.hue_text},
      {ColumnKind::Blob, c.ink_muted},
      {ColumnKind::Bool, c.error},
      {ColumnKind::Temporal, mix_srgb(c.hue_integer, c.info, 0.5f)},
      {ColumnKind::Numeric, c.accent},
      {ColumnKind::Other, c.ink_muted},
  };
  // The unary plus promotes the kind's value so that a failure prints it as a number.
  for (const auto& [kind, colour] : kinds)
    EXPECT_EQ(kind_color(theme, kind), colour) << +kind.value;
}

}  // namespace
}  // namespace cobble
