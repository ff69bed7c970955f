#include <algorithm>
#include <cmath>

#include "brem_ui/render/colors.hpp"

namespace brem_ui::tokens::colors {

Color Color::from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
}

std::array<uint8_t, 4> Color::to_rgba8() const {
  auto ch = [](float c) {
    if (!(c > 0)) return uint8_t{0};  // NaN too
    if (c >= 1) return uint8_t{255};
    return static_cast<uint8_t>(std::lround(c * 255.f));
  };
  return {ch(r), ch(g), ch(b), ch(a)};
}

double relative_luminance(Color c) {
  auto lin = [](float v) {
    double x = std::clamp(static_cast<double>(v), 0.0, 1.0);
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

namespace {
double contrast(double l1, double l2) {
  if (l1 < l2) std::swap(l1, l2);
  return (l1 + 0.05) / (l2 + 0.05);
}
}  // namespace

std::pair<Color, Color> Colors::on_surface(Color fill) const {
  // Whichever of white and the theme's ink reads better on the fill; the
  // secondary colour is the same hue, quieter.
  double lf = relative_luminance(fill);
  if (contrast(lf, 1.0) >= contrast(lf, relative_luminance(ink))) {
    Color quiet = WHITE;
    quiet.a = 0.74f;
    return {WHITE, quiet};
  }
  return {ink, ink_muted};
}

}  // namespace brem_ui::tokens::colors
