// Small colour and surface helpers shared by painters.
#pragma once

#include <cstdint>

#include "brem_ui/render/colors.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui {
class Scene;
}

namespace brem_ui::paint {

// The colour with its alpha replaced by `alpha` on the 0–255 scale.
Color with_alpha(Color c, uint8_t alpha);

// Per-channel sRGB interpolation a + t·(b − a), t clamped to 0..1, alpha included.
Color lerp(Color a, Color b, float t);

}  // namespace brem_ui::paint

namespace brem_ui::surface {

// A card: a rounded rectangle filled with `fill`, edged with a hairline in
// the colour edge_on(fill) so it stands off the ground around it.
void card(Scene& scene, const Affine& transform, const Rect& rect, Color fill, double radius);

// The colour of a 1 px edge drawn on `fill`: a little darker on light fills,
// a little lighter on dark ones.
Color edge_on(Color fill);

// The outline to stroke 1 px wide around `rect`: inset by half a pixel so the
// stroke covers whole pixels, its radius reduced to match and clamped to half
// the smaller side.
RoundedRect edge_outline(const Rect& rect, double radius);

}  // namespace brem_ui::surface

namespace brem_ui::chrome::shell {

// Floating panels (menus, lists, dialogs) and their outline.
Color panel_ground(const Theme& theme);
Color panel_border(const Theme& theme);

// A floating panel: a soft shadow a little below it, then the panel ground
// (corners rounded by `radius`) and its hairline in the panel border colour.
void floating_card(Scene& scene, const Affine& transform, const Rect& rect, const Theme& theme,
                   double radius);

}  // namespace brem_ui::chrome::shell
