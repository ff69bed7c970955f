// The root widget's painting, and the status bubble in the bottom-right corner.
#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/status_bubble.hpp"

#include "app/cobble_app.hpp"
#include "palette/palette.hpp"

namespace cobble {
namespace {

constexpr double kBubbleTextSize = 11.5;
constexpr double kBubbleMargin = 12;

}  // namespace

void CobbleApp::draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                     brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                     brem_ui::FrameCtx& frame) {
  scene.fill(brem_ui::FillRule::NonZero, transform, theme.colors.ground, bounds_rect);
  // The bands follow the font; a change lays the window out again before
  // anything is painted, so this frame already shows the new geometry.
  update_band_metrics(measure_band_metrics(text, theme));
  draw_bands(scene, transform, text, theme, frame);
  draw_status_bubble(scene, transform, text, theme);
  if (session.tab == WorkspaceTab::Query && resize_menu.menu.is_open()) {
    resize_menu.draw(scene, transform, text, theme, frame);
  }
  // Last of all, over everything.
  if (connection_form.is_open) connection_form.draw(scene, transform, text, theme, bounds_rect);
}

void CobbleApp::draw_bands(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                           brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                           brem_ui::FrameCtx& frame) {
  // The window's parts as plain surfaces in the rects of the last layout;
  // their contents (tabs, toolbar, results, navigator rows) are painted over
  // these by the window's painters.
  const GridPalette p = grid_palette(theme);
  const brem_ui::Colors& c = theme.colors;
  const auto fill = [&](brem_ui::Color color, const brem_ui::Rect& r) {
    if (!r.is_empty()) scene.fill(brem_ui::FillRule::NonZero, transform, color, r);
  };
  const auto outline = [&](const brem_ui::Rect& r, double radius) {
    if (!r.is_empty()) {
      scene.stroke(brem_ui::Stroke{1.0}, transform, c.rule,
                   brem_ui::surface::edge_outline(r, radius));
    }
  };
  const brem_ui::Rect& cr = content_rect;

  fill(p.header_fill, {cr.x0, cr.y0, cr.x1, cr.y0 + top_bar_height});
  fill(brem_ui::surface::edge_on(p.header_fill),
       {cr.x0, cr.y0 + top_bar_height, cr.x1, cr.y0 + top_bar_height + 1});
  if (shows_navigator_toggle()) {
    const brem_ui::Rect toggle{cr.x0 + 10, cr.y0 + (top_bar_height - control_height) / 2,
                               cr.x0 + 10 + control_height,
                               cr.y0 + (top_bar_height + control_height) / 2};
    brem_ui::surface::card(scene, transform, toggle, p.header_fill, 6);
  }

  if (session.connections.empty()) {
    empty_state.draw(scene, transform, text, theme, frame);
  } else {
    switch (session.tab) {
      case WorkspaceTab::Query:
        editor.code.draw_embedded(scene, transform, text, theme);
        divider.draw(scene, transform, text, theme, frame);
        outline(results_rect, 6);
        break;
      case WorkspaceTab::Data:
        outline(data_grid.viewport, 6);
        break;
      case WorkspaceTab::Structure:
        outline({cr.x0 + 8, cr.y0 + top_bar_height + 8, cr.x1 - 8, cr.y1 - 8}, 6);
        break;
    }
  }

  // A navigator sliding over the content shades it, more as it comes in.
  const double reveal = navigator_flap().reveal();
  if (scrim_rect.x1 > scrim_rect.x0) {
    const double a = std::clamp(std::round(128 * reveal), 0.0, 255.0);
    fill(brem_ui::paint::with_alpha(c.scrim, static_cast<uint8_t>(a)), scrim_rect);
  }
  if (reveal > 0.001) {
    fill(p.panel_fill, navigator_rect);
    fill(brem_ui::surface::edge_on(p.panel_fill),
         {navigator_rect.x1, navigator_rect.y0, navigator_rect.x1 + 1, navigator_rect.y1});
  }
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
