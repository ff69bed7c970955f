// The second half of the root widget's painting: the shade behind a sliding
// navigator, the navigator panel (the connection list, "+  New connection"
// and the schema tree), the navigator toggle in the top bar and the
// destructive-statement confirmation dialog. Each records the hit lists and
// rects that pointer input tests next.
//
// Sections: navigator · toggle · confirmation dialog.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/cobble_app.hpp"
#include "app/paint_kit.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/button.hpp"
#include "palette/palette.hpp"

namespace cobble {
namespace {

using brem_ui::Point;
using brem_ui::Rect;
using namespace paint_kit;

constexpr double kRevealShown = 0.001;  // below it the navigator is not painted
constexpr double kShadeAlpha = 128;     // of 255, at full reveal

constexpr double kFirstRowTop = 32;
constexpr double kRowInset = 8;
constexpr double kRowHeight = 40;
constexpr double kRowPitch = 44;
constexpr double kNoConnectionsPitch = 52;
constexpr double kNewConnectionHeight = 30;

constexpr size_t kDialogSqlChars = 220;

struct EngineBadge {
  std::string_view text;
  brem_ui::Color fill;
};

EngineBadge engine_badge(EngineKind engine, const brem_ui::Colors& c) {
  switch (engine) {
    case EngineKind::Sqlite:
      return {"lite", c.hue_integer};
    case EngineKind::Postgres:
      return {"pg", c.accent};
    case EngineKind::Mysql:
      return {"sql", c.hue_text};
  }
  return {"pg", c.accent};
}

// Two lines through the centre of `r`, `arm` out in each diagonal direction.
void draw_cross(brem_ui::Scene& scene, const brem_ui::Affine& t, Point centre, double arm,
                double width, brem_ui::Color color) {
  const brem_ui::Stroke stroke{width};
  const double x = centre.x;
  const double y = centre.y;
  scene.stroke(stroke, t, color, brem_ui::Line{{x - arm, y - arm}, {x + arm, y + arm}});
  scene.stroke(stroke, t, color, brem_ui::Line{{x + arm, y - arm}, {x - arm, y + arm}});
}

// The first `n` characters of `text`, never splitting one; a byte that is not
// valid UTF-8 counts as one character (the renderer shows it as U+FFFD).
std::string_view first_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) {
    const size_t len = brem::utf8::valid_sequence_length(text, pos);
    pos += len == 0 ? 1 : len;
  }
  return text.substr(0, pos);
}

}  // namespace

// ---- Navigator ----

std::pair<size_t, size_t> visible_connection_rows(double list_top, const Rect& visible,
                                                  size_t count) {
  if (count == 0 || !(visible.y1 > visible.y0)) return {0, 0};
  // Row i spans [list_top + 44 i, list_top + 44 i + 40): it shows when it
  // ends below the visible top and starts above the visible bottom.
  const double from = std::floor((visible.y0 - list_top - kRowHeight) / kRowPitch) + 1;
  const double to = std::ceil((visible.y1 - list_top) / kRowPitch);
  const auto clamp = [count](double v) {
    return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(count)));
  };
  return {clamp(from), std::max(clamp(from), clamp(to))};
}

void CobbleApp::draw_navigator(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                               const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const GridPalette p = grid_palette(theme);
  const brem_ui::Colors& c = theme.colors;
  const double reveal = navigator_flap().reveal();

  // A navigator sliding over the content shades it, more as it comes in.
  if (scrim_rect.x1 > scrim_rect.x0) {
    const double a = std::clamp(std::round(kShadeAlpha * reveal), 0.0, 255.0);
    fill_rect(scene, transform, brem_ui::paint::with_alpha(c.scrim, static_cast<uint8_t>(a)),
              scrim_rect);
  }
  // Hidden: the hit lists keep the last frame's values, which input tests
  // only while the navigator shows.
  if (reveal <= kRevealShown) return;

  const Rect& n = navigator_rect;
  fill_rect(scene, transform, p.panel_fill, n);
  // A docked navigator half way in is narrower than its rows: what does not
  // fit is cut at its edge instead of spilling over the content.
  scene.push_layer(brem_ui::BlendMode::Normal, 1.0f, transform, n);
  fill_rect(scene, transform, brem_ui::surface::edge_on(p.panel_fill),
            {n.x1 - 1, n.y0, n.x1, n.y1});
  // On a narrow window the toggle stays over the sliding navigator's top-left
  // corner: the header moves right of it.
  const double header_x = n.x0 + 14 + (is_narrow() ? control_height + 6 : 0);
  text_at(scene, transform, text, "CONNECTIONS", c.ink_muted, header_x, n.y0 + 14, 10);

  connection_row_hits.clear();
  remove_button_hits.clear();
  const double rx0 = n.x0 + kRowInset;
  const double rx1 = n.x1 - kRowInset;
  const double text_width = (rx1 - rx0) - 56;
  const double name_width = (rx1 - rx0) - 46 - 30;
  const double list_top = n.y0 + kFirstRowTop;
  const size_t count = session.connections.size();
  // Only the rows that show are painted and recorded: a long list would
  // otherwise cost every frame in proportion to its length, for rows no
  // pointer inside the window can reach. Assistive technology and the search
  // still list every connection.
  const auto [first, end] = visible_connection_rows(list_top, n.intersect(bounds_rect), count);
  for (size_t i = first; i < end; ++i) {
    const ConnectionConfig& conn = session.connections[i];
    const double y = list_top + kRowPitch * static_cast<double>(i);
    const Rect row{rx0, y, rx1, y + kRowHeight};
    connection_row_hits.push_back({i, conn.id, row});
    const bool hovered = hovered_connection == i;
    if (i == session.active) {
      fill_rounded(scene, transform, p.accent_wash, row, 6);
    } else if (hovered) {
      fill_rounded(scene, transform, p.hover, row, 6);
    }

    // The engine's short name, centred in its badge: a fixed left edge
    // would crowd "lite" and leave "pg" adrift.
    const EngineBadge badge = engine_badge(conn.engine, c);
    const Rect badge_rect{rx0 + 8, y + 9, rx0 + 38, y + 31};
    fill_rounded(scene, transform, badge.fill, badge_rect, 5);
    const brem_ui::Size bs = text.measure(badge.text, 10);
    text_at(scene, transform, text, badge.text, brem_ui::tokens::colors::WHITE,
            badge_rect.center().x - bs.width / 2, badge_rect.center().y - bs.height / 2, 10);

    // The name stops short of the dot and the remove button at its right.
    text_at(scene, transform, text, conn.name, c.ink, rx0 + 46, y + 6, 13, name_width);
    text_at(scene, transform, text, conn.label(), c.ink_muted, rx0 + 46, y + 22, 10.5, text_width);

    // The built-in sample can never be removed, so it never offers to be.
    if (hovered && !conn.is_sample) {
      const Rect button{rx1 - 26, y + 4, rx1 - 6, y + 24};
      remove_button_hits.push_back({i, conn.id, button});
      const bool on_button = button.contains(pointer);
      if (on_button) fill_rounded(scene, transform, p.hover, button, 5);
      draw_cross(scene, transform, button.center(), 4, 1.5, on_button ? c.error : c.ink_muted);
    } else {
      const brem_ui::Color dot = conn.connected                      ? c.info
                                 : conn.engine == EngineKind::Sqlite ? c.ink_muted
                                                                     : c.hue_text;
      scene.fill(brem_ui::FillRule::NonZero, transform, dot,
                 brem_ui::Circle{{rx1 - 12, y + 12}, 3.5});
    }
  }
  double y = list_top + kRowPitch * static_cast<double>(count);
  if (session.connections.empty()) {
    text_at(scene, transform, text, "No connections yet", c.ink, n.x0 + 14, y + 2, 12.5);
    text_at(scene, transform, text, "Add one to get started.", c.ink_muted, n.x0 + 14, y + 22, 11);
    y += kNoConnectionsPitch;
  }

  new_connection_rect = {n.x0 + 8, y, n.x1 - 8, y + kNewConnectionHeight};
  fill_rounded(scene, transform, new_connection_rect.contains(pointer) ? c.accent_hover : c.accent,
               new_connection_rect, 6);
  constexpr std::string_view kNewConnection = "+  New connection";
  const double h = text.measure(kNewConnection, 12).height;
  text_at(scene, transform, text, kNewConnection, brem_ui::tokens::colors::WHITE,
          new_connection_rect.x0 + 12, centred_top(y, kNewConnectionHeight, h), 12);

  schema_tree.draw(scene, transform, text, theme, session.catalog);
  scene.pop_layer();
}

// ---- Toggle ----

void CobbleApp::draw_navigator_toggle(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                      const brem_ui::Theme& theme) {
  if (!shows_navigator_toggle()) {
    navigator_toggle_rect = {};
    return;
  }
  const GridPalette p = grid_palette(theme);
  const Rect& cr = content_rect;
  const double k = control_height;
  const double top = cr.y0 + (top_bar_height - k) / 2;
  navigator_toggle_rect = {cr.x0 + 10, top, cr.x0 + 10 + k, top + k};
  brem_ui::surface::card(scene, transform, navigator_toggle_rect,
                         navigator_toggle_rect.contains(pointer) ? p.hover : p.header_fill, 6);

  // A cross closes an open navigator; three lines open a closed one.
  const Point m = navigator_toggle_rect.center();
  const brem_ui::Color ink = theme.colors.ink;
  if (navigator_flap().reveal() > 0.5) {
    draw_cross(scene, transform, m, 5, 1.6, ink);
  } else {
    const brem_ui::Stroke stroke{1.6};
    for (double dy : {-5.0, 0.0, 5.0}) {
      scene.stroke(stroke, transform, ink, brem_ui::Line{{m.x - 6, m.y + dy}, {m.x + 6, m.y + dy}});
    }
  }
}

// ---- Confirmation dialog ----

void CobbleApp::draw_confirmation(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                  const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const brem_ui::Colors& c = theme.colors;
  const Rect& b = bounds_rect;
  fill_rect(scene, transform, c.scrim, b);

  const double w = std::min(b.width(), 520.0);
  constexpr double kHeight = 238;
  const double x0 = b.x0 + (b.width() - w) / 2;
  const double y0 = b.y0 + (b.height() - kHeight) / 2;
  const Rect card{x0, y0, x0 + w, y0 + kHeight};
  confirm_card_rect = card;
  brem_ui::chrome::shell::floating_card(scene, transform, card, theme, 10);

  text_at(scene, transform, text, "Run destructive statement?", c.ink, x0 + 24, y0 + 22, 18);
  std::string where = "No active connection";
  if (const ConnectionConfig* a = session.active_connection()) {
    where = "Connection: " + a->name + " \xC2\xB7 " + a->label();
  }
  text_at(scene, transform, text, where, c.ink_muted, x0 + 24, y0 + 52, 12, w - 48);

  // Only the dialog cuts the statement; the full text stays pending.
  const Rect box{x0 + 24, y0 + 74, card.x1 - 24, y0 + 144};
  fill_rounded(scene, transform, c.code_ground, box, 6);
  const double room = box.width() - 20;
  const std::string_view sql = first_chars(*pending_confirmation, kDialogSqlChars);
  const double line_height = text.measure("Ag", 12).height;
  // A little leading: wrapped lines set solid read as one block.
  const double pitch = std::round(line_height * 1.2);
  // The statement as it was typed, line by line, each wrapped to the box.
  std::vector<std::string> lines;
  for (size_t start = 0; start <= sql.size();) {
    const size_t end = std::min(sql.find('\n', start), sql.size());
    for (std::string& l : text.wrap_words(sql.substr(start, end - start), 12, room)) {
      lines.push_back(std::move(l));
    }
    start = end + 1;
  }
  double ly = box.y0 + 10;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last_fitting = ly + pitch + line_height > box.y1;
    if (last_fitting && i + 1 < lines.size()) {
      // More than the box holds: its last line says so.
      text_at(scene, transform, text, text.elide_to_width(lines[i] + " \xE2\x80\xA6", 12, room),
              c.ink, box.x0 + 10, ly, 12, room);
      break;
    }
    text_at(scene, transform, text, lines[i], c.ink, box.x0 + 10, ly, 12, room);
    ly += pitch;
  }

  text_at(scene, transform, text, "This cannot be undone by the cobble.", c.error, x0 + 24,
          y0 + 162, 11.5);

  namespace button = brem_ui::widget::button;
  confirm_cancel_rect = {card.x1 - 194, card.y1 - 48, card.x1 - 106, card.y1 - 16};
  confirm_run_rect = {card.x1 - 96, card.y1 - 48, card.x1 - 20, card.y1 - 16};
  // The two records differ only in their style: a quiet Cancel, a Run that destroys.
  const auto paint_button = [&](std::string label, const Rect& rect, uint8_t style) {
    button::Button{.label = std::move(label),
                   .rect = rect,
                   .radius = 6,
                   .text_size = 12,
                   .hovered = rect.contains(pointer),
                   .style = style}
        .paint(scene, transform, text, theme);
  };
  paint_button("Cancel", confirm_cancel_rect, button::kSecondary);
  paint_button("Run", confirm_run_rect, button::kDanger);
}

}  // namespace cobble
