// The root widget's painting, and the status bubble in the bottom-right corner.
#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/status_bubble.hpp"

#include "app/cobble_app.hpp"

namespace cobble {
namespace {

constexpr double kBubbleTextSize = 11.5;
constexpr double kBubbleMargin = 12;

}  // namespace

void CobbleApp::draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                     brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                     brem_ui::FrameCtx& /*frame*/) {
  scene.fill(brem_ui::FillRule::NonZero, transform, theme.colors.ground, bounds_rect);
  // The tabs, the toolbar, the results and the navigator are painted by the
  // window painting once it is there; until then the editor and the bubble.
  if (on_query_tab_with_connections()) editor.code.draw_embedded(scene, transform, text, theme);
  draw_status_bubble(scene, transform, text, theme);
  // Last of all, over everything.
  if (connection_form.is_open) connection_form.draw(scene, transform, text, theme, bounds_rect);
}

void CobbleApp::draw_status_bubble(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                   const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const brem_ui::time::Instant now = brem_ui::time::now();
  std::string line = status_line();
  // Only a change of the line shows the bubble again.
  if (line != status_line_cache) {
    status_bubble.poke(now);
    status_line_cache = line;
  }
  const brem_ui::Size size = brem_ui::status_bubble::pill_size(text, line, kBubbleTextSize);
  const double right = bounds_rect.x1 - kBubbleMargin;
  const double bottom = bounds_rect.y1 - kBubbleMargin;
  const brem_ui::Rect pill{right - size.width, bottom - size.height, right, bottom};
  const bool hovered =
      status_bubble_forced || (pointer.x >= pill.x0 - 40 && pointer.y >= pill.y0 - 24 &&
                               pointer.x < bounds_rect.x1 && pointer.y < bounds_rect.y1);
  status_bubble.set_hover(hovered, now);
  const float alpha = status_bubble.alpha(now);
  if (alpha <= 0) return;
  scene.push_layer(brem_ui::BlendMode::Normal, alpha, transform,
                   brem_ui::Rect{pill.x0 - 12, pill.y0 - 14, pill.x1 + 12, pill.y1 + 14});
  brem_ui::status_bubble::draw_pill(scene, transform, text, theme, pill, line, kBubbleTextSize);
  scene.pop_layer();
}

}  // namespace cobble
