// The push-button painter: a record of what one button looks like this
// frame, painted in one call. Hit testing and activation stay with the
// caller, which knows what the button does.
#pragma once

#include <cstdint>
#include <string>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui::widget::button {

// Style values: a quiet secondary button, the primary action of a surface,
// and a primary action that destroys something.
inline constexpr uint8_t kSecondary = 0;
inline constexpr uint8_t kPrimary = 1;
inline constexpr uint8_t kDanger = 2;

struct Button {
  std::string label;
  Rect rect;
  double radius = 6;
  double text_size = 12;
  bool hovered = false;
  uint8_t style = kSecondary;  // an unknown value paints as secondary

  // The fill and the label colour this record paints with.
  Color fill(const Theme& theme) const;
  Color label_color(const Theme& theme) const;

  // The label is centred; one that does not fit is elided at its end.
  void paint(Scene& scene, const Affine& transform, const TextRenderer& text,
             const Theme& theme) const;
};

}  // namespace brem_ui::widget::button
