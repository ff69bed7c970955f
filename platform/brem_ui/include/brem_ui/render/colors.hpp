// Colours: RGBA with float components in sRGB (not linear), and the set of
// colour roles a theme supplies to painters.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace brem_ui::tokens::colors {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  static Color from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
  // Each channel as round(c · 255), clamped to 0..255.
  std::array<uint8_t, 4> to_rgba8() const;
  bool operator==(const Color&) const = default;
};

inline constexpr Color WHITE{1, 1, 1, 1};
inline constexpr Color BLACK{0, 0, 0, 1};
inline constexpr Color TRANSPARENT{0, 0, 0, 0};

struct Colors {
  Color ground;         // window and grid background
  Color ground_raised;  // raised bands (headers)
  Color tint;           // used with a low alpha for stripes and hover
  Color rule;           // lines, separators, borders
  Color ink;            // main text
  Color ink_muted;      // secondary text
  Color accent;         // primary actions, working state
  Color accent_hover;   // primary actions under the pointer
  Color info;
  Color error;
  Color hue_text;     // text-kind glyphs
  Color hue_integer;  // integer-kind glyphs, numbers
  Color scrim;        // shade behind modal surfaces
  Color code_ground;  // boxes of code
  Color control_fill;
  Color focus_ring;
  Color selection;  // text selection behind ink
  Color caret;

  // Content colours for something drawn on `fill`: first the label or glyph
  // colour, second the quieter colour for secondary text on that fill.
  std::pair<Color, Color> on_surface(Color fill) const;
};

// Relative luminance (WCAG) of the colour's RGB, alpha ignored.
double relative_luminance(Color c);

}  // namespace brem_ui::tokens::colors

namespace brem_ui {
using tokens::colors::Color;
using tokens::colors::Colors;
}  // namespace brem_ui
