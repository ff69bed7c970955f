/*
 * Paints a badge in two steps, the rounded square and then the glyph over it, and keeps no state
 * between calls.
 */
#include "palette/glyph_badge.hpp"

#include <algorithm>

namespace cobble {

void draw_glyph_badge(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                      const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                      brem_ui::Point top_left, brem_ui::Color fill, std::string_view glyph) {
  const double side = theme.glyph_badge_size;
  const brem_ui::Rect square{top_left.x, top_left.y, top_left.x + side, top_left.y + side};
  // A side of 6 gets radius 3; from 8 upwards the radius stays 4.
  scene.fill(brem_ui::FillRule::NonZero, transform, fill,
             brem_ui::RoundedRect{square, std::min(side / 2, 4.0)});
  // The measured size centres the glyph; one larger than the square overhangs both sides equally.
  const brem_ui::Size g = text.measure(glyph, kBadgeGlyphSize);
  text.draw_text(
      scene, glyph, theme.colors.on_surface(fill).first,
      transform.pre_translate(square.x0 + (side - g.width) / 2, square.y0 + (side - g.height) / 2),
      kBadgeGlyphSize);
}

}  // namespace cobble
