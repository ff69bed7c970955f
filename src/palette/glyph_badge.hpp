// The small square badge that marks a column's kind with its one-glyph
// symbol, shared by the painters that list columns.
#pragma once

#include <string_view>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace cobble {

// The glyph's size inside a badge, px.
inline constexpr double kBadgeGlyphSize = 10;

// A square of the theme's glyph badge size with its top-left corner at
// `top_left`, rounded by min(side / 2, 4) and filled with `fill`; `glyph` is
// centred in it at kBadgeGlyphSize, in the content colour the theme gives for
// that fill.
void draw_glyph_badge(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                      const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                      brem_ui::Point top_left, brem_ui::Color fill, std::string_view glyph);

}  // namespace cobble
