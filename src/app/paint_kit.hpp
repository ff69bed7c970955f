// Small drawing helpers shared by the root widget's painting files.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"

namespace cobble::paint_kit {

using brem_ui::Affine;
using brem_ui::Color;
using brem_ui::Rect;
using brem_ui::Scene;

// A rounded rectangle of radius r never rounds more than half its smaller side.
inline brem_ui::RoundedRect rounded(const Rect& r, double radius) {
  return {r, std::max(std::min(std::min(r.width(), r.height()) / 2, radius), 0.0)};
}

inline void fill_rect(Scene& scene, const Affine& t, Color color, const Rect& r) {
  scene.fill(brem_ui::FillRule::NonZero, t, color, r);
}

inline void fill_rounded(Scene& scene, const Affine& t, Color color, const Rect& r, double radius) {
  scene.fill(brem_ui::FillRule::NonZero, t, color, rounded(r, radius));
}

// The top at which a text of height `h` sits centred in a band.
inline double centred_top(double band_top, double band_height, double h) {
  return band_top + (band_height - h) / 2;
}

inline void text_at(Scene& scene, const Affine& t, const brem_ui::TextRenderer& text,
                    std::string_view s, Color color, double x, double y, double size,
                    std::optional<double> max_width = std::nullopt) {
  text.draw_text(scene, s, color, t.pre_translate(x, y), size, max_width);
}

}  // namespace cobble::paint_kit
