/*
 * Computes the painters' colours from the theme on each call and caches nothing, so a changed
 * theme shows at the next call. mix_srgb does the blending for both grid_palette and kind_color.
 */
#include "palette/palette.hpp"

#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"

namespace cobble {

Color mix_srgb(Color a, Color b, float t) {
  // Written so that NaN falls to 0 as well.
  t = t > 0.f ? std::min(t, 1.f) : 0.f;
  // The alpha of both inputs is ignored; only the three colour channels are blended.
  const auto ca = a.to_rgba8();
  const auto cb = b.to_rgba8();
  float out[3];
  for (int i = 0; i < 3; ++i) {
    const float from = ca[i];
    // From 10 to 13 at t = 0.5 gives 11.5, which rounds to 12.
    const float v = std::round(from + t * (static_cast<float>(cb[i]) - from));
    out[i] = std::min(v, 255.f) / 255.f;
  }
  return Color{out[0], out[1], out[2], 1.f};
}

GridPalette grid_palette(const brem_ui::Theme& theme) {
  using brem_ui::paint::with_alpha;
  const brem_ui::Colors& c = theme.colors;
  // Mixing 0.1 towards black takes a channel of 200 down to 180.
  return GridPalette{
      .header_fill = mix_srgb(c.ground_raised, brem_ui::tokens::colors::BLACK, 0.1f),
      .stripe = with_alpha(c.tint, 8),
      .rule = c.rule,
      .null_ink = with_alpha(c.ink_muted, 150),
      .number_ink = mix_srgb(c.ink, c.hue_integer, 0.25f),
      .panel_fill = mix_srgb(c.ground, brem_ui::tokens::colors::BLACK, 0.08f),
      .ground = c.ground,
      .accent_wash = with_alpha(c.accent, 60),
      .hover = with_alpha(c.tint, 18),
  };
}

// Without a default label, a kind not listed here also ends at the muted ink below.
Color kind_color(const brem_ui::Theme& theme, ColumnKind kind) {
  const brem_ui::Colors& c = theme.colors;
  switch (kind) {
    case ColumnKind::Integer:
      return c.hue_integer;
    case ColumnKind::Real:
      return c.info;
    case ColumnKind::Text:
      return c.hue_text;
    case ColumnKind::Bool:
      return c.error;
    case ColumnKind::Temporal:
      return mix_srgb(c.hue_integer, c.info, 0.5f);
    case ColumnKind::Numeric:
      return c.accent;
    case ColumnKind::Blob:
    case ColumnKind::Other:
      break;
  }
  return c.ink_muted;
}

}  // namespace cobble
