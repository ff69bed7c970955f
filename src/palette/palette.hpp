// Colours the window's painters derive from the toolkit theme.
#pragma once

#include "brem_ui/render/theme.hpp"
#include "cells/catalog.hpp"

namespace cobble {

using brem_ui::Color;

// The grid painters' colours, built from the theme whenever they are needed.
struct GridPalette {
  Color header_fill;
  Color stripe;
  Color rule;
  Color null_ink;
  Color number_ink;
  Color panel_fill;
  Color ground;
  Color accent_wash;
  Color hover;
};

// a + t·(b − a) on the 8-bit sRGB channels, rounded half away from zero; t is
// clamped to [0, 1] and the result is always opaque.
Color mix_srgb(Color a, Color b, float t);

GridPalette grid_palette(const brem_ui::Theme& theme);

// The colour of a column kind's glyph.
Color kind_color(const brem_ui::Theme& theme, ColumnKind kind);

}  // namespace cobble
