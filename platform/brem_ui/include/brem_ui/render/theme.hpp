// The theme handed to every painting call: colour roles and a few metrics.
#pragma once

#include <string>

#include "brem_ui/render/colors.hpp"

namespace brem_ui::theme {

struct Theme {
  Colors colors;
  // Base spacing unit; bands are sized from it.
  float spacing = 4.f;
  // How far below the editor a results grid starts, in units of 20 px.
  float results_offset_scale = 1.4f;
  // Side of the square badges that carry a one-glyph kind mark.
  float glyph_badge_size = 16.f;
  // Vertical gap between the groups of a dialog.
  float dialog_gap = 16.f;
  std::string font_family = "DejaVu Sans";
  std::string mono_family = "DejaVu Sans Mono";

  // The light theme: the one the toolkit ships.
  static Theme light();
};

}  // namespace brem_ui::theme

namespace brem_ui {
using theme::Theme;
}
