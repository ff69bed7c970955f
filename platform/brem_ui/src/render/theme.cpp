#include "brem_ui/render/theme.hpp"

namespace brem_ui::theme {

namespace {
Color hex(uint32_t rgb, uint8_t alpha = 255) {
  return Color::from_rgba8((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, alpha);
}
}  // namespace

Theme Theme::light() {
  // Cool near-white grounds, ink that is dark but not black, one calm blue
  // for actions; hues for data kinds are muted so a wide grid stays quiet.
  Theme t;
  Colors& c = t.colors;
  c.ground = hex(0xF8F9FB);
  c.ground_raised = hex(0xFCFDFE);
  c.tint = hex(0x223252);
  c.rule = hex(0xDDE1E8);
  c.ink = hex(0x1D232B);
  c.ink_muted = hex(0x657081);
  c.accent = hex(0x2F6FDE);
  c.accent_hover = hex(0x2859BA);
  c.info = hex(0x137C87);
  c.error = hex(0xC2362F);
  c.hue_text = hex(0x7B4FC0);
  c.hue_integer = hex(0xB35C0E);
  c.scrim = hex(0x0E1726, 97);
  c.code_ground = hex(0xF1F3F7);
  c.control_fill = hex(0xEDF0F5);
  c.focus_ring = hex(0x3B7BEA);
  c.selection = hex(0x2F6FDE, 56);
  c.caret = hex(0x1D232B);
  return t;
}

}  // namespace brem_ui::theme
