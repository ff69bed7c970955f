#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/button.hpp"

namespace brem_ui::widget::button {

namespace {
// Hover deepens a fill a little, enough to notice under the pointer
// without the button changing character; a quiet fill on a dark theme
// lightens instead.
Color hover_of(Color fill, float amount) {
  bool quiet_dark = relative_luminance(fill) < 0.05;
  Color c = paint::lerp(fill, quiet_dark ? tokens::colors::WHITE : tokens::colors::BLACK, amount);
  c.a = fill.a;
  return c;
}
}  // namespace

Color Button::fill(const Theme& theme) const {
  const Colors& c = theme.colors;
  switch (style) {
    case kPrimary:
      return hovered ? c.accent_hover : c.accent;
    case kDanger:
      return hovered ? hover_of(c.error, 0.14f) : c.error;
    default:
      return hovered ? hover_of(c.control_fill, 0.06f) : c.control_fill;
  }
}

Color Button::label_color(const Theme& theme) const {
  if (style == kPrimary || style == kDanger) return theme.colors.on_surface(fill(theme)).first;
  return theme.colors.ink;
}

void Button::paint(Scene& scene, const Affine& transform, const TextRenderer& text,
                   const Theme& theme) const {
  if (rect.is_empty()) return;
  Color f = fill(theme);
  double half = std::min(rect.width(), rect.height()) / 2;
  double r = std::clamp(radius, 0.0, half);
  if (style == kPrimary || style == kDanger) {
    // Filled buttons carry no edge: their colour already sets them off.
    scene.fill(FillRule::NonZero, transform, f, RoundedRect{rect, r});
  } else {
    surface::card(scene, transform, rect, f, r);
  }
  double room = std::max(rect.width() - 16, 0.0);
  std::string shown = text.elide_to_width(label, text_size, room);
  Size s = text.measure(shown, text_size);
  // Whole-pixel text origins keep the label's baseline crisp.
  double x = std::round(rect.x0 + (rect.width() - s.width) / 2);
  double y = std::round(rect.y0 + (rect.height() - s.height) / 2);
  text.draw_text(scene, shown, label_color(theme), transform.pre_translate(x, y), text_size);
}

}  // namespace brem_ui::widget::button
