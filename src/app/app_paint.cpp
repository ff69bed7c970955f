// The root widget's painting: the frame in its fixed order, the band metrics,
// the grids' upkeep, the top bar with its tabs, the three workspace tabs, the
// status bubble. The navigator, its toggle and the confirmation dialog are in
// app_paint_navigator.cpp.
//
// Painting changes no model state. It records, as it goes, the hit lists and
// button rects that pointer input tests on the following events, so a press
// always hits what was painted last.
//
// Sections: frame order · grid upkeep · top bar and tabs · Data tab ·
// Structure tab · Query tab · snippet list · status bubble.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "app/cobble_app.hpp"
#include "app/paint_kit.hpp"
#include "app/snippets.hpp"
#include "app/status_line.hpp"
#include "app/text_fit.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/status_bubble.hpp"
#include "palette/palette.hpp"
#include "structure_view/structure_view.hpp"

namespace cobble {
namespace {

using brem_ui::Rect;
using namespace paint_kit;

constexpr std::array<std::string_view, 3> kTabLabels{"Query", "Data", "Structure"};
constexpr double kTabTextSize = 13;
constexpr double kTabPadding = 14;  // each side of a tab's label
constexpr double kTabGap = 4;
constexpr double kTabInset = 6;  // above and below the tabs inside the top bar
constexpr double kBrowseTargetSize = 12;
constexpr double kBrowseTargetMargin = 14;  // right of it, and between it and the last tab
constexpr double kBrowseTargetMinRoom = 48;

constexpr double kBandTextSize = 13;
constexpr double kEmptyTextSize = 14;

constexpr std::string_view kRunLabel = "\xE2\x96\xB6  Run";            // "▶  Run"
constexpr std::string_view kRunShortcut = "\xE2\x8C\x98\xE2\x86\xB5";  // "⌘↵"
constexpr std::string_view kSnippetsLabel = "Snippets \xE2\x96\xBE";   // "Snippets ▾"
constexpr double kRunMinWidth = 150;
constexpr double kSnippetsMinWidth = 110;
constexpr double kStatusTextSize = 12;

constexpr std::string_view kErrorMark = "\xE2\x9C\x95 ";  // "✕ "
constexpr size_t kMaxStatusLines = 6;
constexpr double kStatusInset = 12;  // from the content's edges

constexpr double kBubbleTextSize = 11.5;
constexpr double kBubbleMargin = 12;

// The width the results status may take: the header less the text's inset
// on either side.
double status_room(const Rect& content) {
  return std::max(content.width() - 2 * kStatusInset, 0.0);
}

// From one line of the results status to the next: a little leading, as
// lines set solid read as one block.
double status_pitch(const brem_ui::TextRenderer& text) {
  return std::round(text.measure("Ag", kStatusTextSize).height * 1.2);
}

}  // namespace

// ---- Frame order ----

void CobbleApp::draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                     brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                     brem_ui::FrameCtx& frame) {
  fill_rect(scene, transform, theme.colors.ground, bounds_rect);
  // The bands follow the font; a change lays the window out again before
  // anything is painted, so this frame already shows the new geometry.
  update_band_metrics(measure_band_metrics(text, theme));
  fit_results_status(text);
  fit_grids(text);
  draw_top_bar(scene, transform, text, theme);

  if (session.connections.empty()) {
    empty_state.set_rect(
        {content_rect.x0, content_rect.y0 + top_bar_height, content_rect.x1, content_rect.y1});
    empty_state.draw(scene, transform, text, theme, frame);
  } else {
    switch (session.tab) {
      case WorkspaceTab::Query:
        draw_query_tab(scene, transform, text, theme, frame);
        break;
      case WorkspaceTab::Data:
        draw_data_tab(scene, transform, text, theme);
        break;
      case WorkspaceTab::Structure:
        draw_structure_tab(scene, transform, text, theme);
        break;
    }
  }

  // After the content, so that a sliding navigator covers it.
  draw_navigator(scene, transform, text, theme);
  draw_navigator_toggle(scene, transform, theme);
  draw_status_bubble(scene, transform, text, theme);
  if (session.tab == WorkspaceTab::Query && resize_menu.menu.is_open()) {
    resize_menu.draw(scene, transform, text, theme, frame);
  }
  if (pending_confirmation) draw_confirmation(scene, transform, text, theme);
  // Last of all, over everything.
  if (connection_form.is_open) connection_form.draw(scene, transform, text, theme, bounds_rect);
}

// ---- Grid upkeep ----

void CobbleApp::fit_grids(const brem_ui::TextRenderer& text) {
  query_grid.measure_metrics(text);
  data_grid.measure_metrics(text);
  // Columns are fitted once per new result, never per frame.
  if (query_grid_fitted != session.result_generation) {
    if (session.result) query_grid.fit_columns(*session.result, text);
    query_grid_fitted = session.result_generation;
  }
  if (data_grid_fitted != session.page_generation) {
    if (session.table_page) data_grid.fit_columns(*session.table_page, text);
    data_grid_fitted = session.page_generation;
  }
}

void CobbleApp::fit_results_status(const brem_ui::TextRenderer& text) {
  const std::string status = results_status_text(session);
  const double room = status_room(content_rect);
  if (session.status.kind == SessionStatus::Error) {
    results_status_lines =
        wrap_lines(text, std::string(kErrorMark) + status, kStatusTextSize, room, kMaxStatusLines);
  } else {
    results_status_lines = {text.elide_to_width(status, kStatusTextSize, room)};
  }
  const double lines = static_cast<double>(std::max<size_t>(results_status_lines.size(), 1));
  const double extra = (lines - 1) * status_pitch(text);
  if (extra != results_status_extra) {
    results_status_extra = extra;
    layout();
  }
}

// ---- Top bar and tabs ----

void CobbleApp::draw_top_bar(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                             const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const GridPalette p = grid_palette(theme);
  const brem_ui::Colors& c = theme.colors;
  const Rect& cr = content_rect;
  const double t = top_bar_height;

  fill_rect(scene, transform, p.header_fill, {cr.x0, cr.y0, cr.x1, cr.y0 + t});
  // The bar's bottom edge: its last pixel row, so the bands below never cover it.
  fill_rect(scene, transform, brem_ui::surface::edge_on(p.header_fill),
            {cr.x0, cr.y0 + t - 1, cr.x1, cr.y0 + t});

  tab_hits.clear();
  // What the sliding navigator covers shows no hover.
  const bool covered = navigator_covers(pointer);
  // The navigator toggle sits left of the tabs while it shows.
  double x = cr.x0 + 8 + (shows_navigator_toggle() ? control_height + 14 : 0);
  for (size_t i = 0; i < kTabLabels.size(); ++i) {
    const auto tab = static_cast<WorkspaceTab>(i);
    const brem_ui::Size label = text.measure(kTabLabels[i], kTabTextSize);
    const Rect rect{x, cr.y0 + kTabInset, x + label.width + 2 * kTabPadding, cr.y0 + t - kTabInset};
    tab_hits.push_back({tab, rect});
    const bool current = session.tab == tab;
    if (current) {
      fill_rounded(scene, transform, p.accent_wash, rect, 6);
    } else if (!covered && rect.contains(pointer)) {
      fill_rounded(scene, transform, p.hover, rect, 6);
    }
    text_at(scene, transform, text, kTabLabels[i], current ? c.ink : c.ink_muted, x + kTabPadding,
            cr.y0 + kTabInset + (control_height - label.height) / 2, kTabTextSize);
    x = rect.x1 + kTabGap;
  }

  // What the Data and Structure tabs show, named on every tab, in the room
  // the tabs leave: a long name is cut rather than laid over them.
  if (session.selected_table) {
    const double right = cr.x1 - kBrowseTargetMargin;
    const double room = right - (x - kTabGap + kBrowseTargetMargin);
    // A letter or two and an ellipsis would name nothing.
    if (room >= kBrowseTargetMinRoom) {
      const std::string target = text.elide_to_width(
          session.selected_table->first + " \xC2\xB7 " + session.selected_table->second,
          kBrowseTargetSize, room);
      const brem_ui::Size s = text.measure(target, kBrowseTargetSize);
      text_at(scene, transform, text, target, c.ink_muted, right - s.width,
              centred_top(cr.y0, t, s.height), kBrowseTargetSize);
    }
  }
}

// ---- Data tab ----

void CobbleApp::draw_data_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                              const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const brem_ui::Colors& c = theme.colors;
  const Rect& cr = content_rect;
  const Rect band{cr.x0, cr.y0 + top_bar_height, cr.x1, cr.y0 + top_bar_height + toolbar_height};
  fill_rect(scene, transform, c.ground, band);
  // As far from the right edge as from the left.
  const double band_room = std::max(band.width() - 24, 0.0);

  if (session.selected_table && session.table_page) {
    // A view has no row count in the catalog: its range reads "1–0 of 0".
    const int64_t total = session.selected_row_count();
    const auto shown = static_cast<int64_t>(session.page_offset + session.table_page->rows.size());
    const std::string name = session.selected_table->first + "." + session.selected_table->second;
    const std::string range = "   \xC2\xB7   rows " + std::to_string(session.page_offset + 1) +
                              "\xE2\x80\x93" + std::to_string(std::min(total, shown)) + " of " +
                              std::to_string(total);
    // A long name is cut so that the rows shown stay readable; with no room
    // even for that, the whole line is cut at its end.
    const double name_room = band_room - text.measure(range, kBandTextSize).width;
    const std::string cut =
        name_room > 0 ? text.elide_to_width(name, kBandTextSize, name_room) : std::string();
    const std::string line = (cut.empty() ? name : cut) + range;
    const double h = text.measure(line, kBandTextSize).height;
    text_at(scene, transform, text, line, c.ink, cr.x0 + 12, centred_top(band.y0, band.height(), h),
            kBandTextSize, band_room);
    data_grid.draw(scene, transform, text, theme, *session.table_page);
  } else {
    constexpr std::string_view kNoTable = "Select a table in the schema browser to view its rows.";
    const double h = text.measure(kNoTable, kEmptyTextSize).height;
    text_at(scene, transform, text, kNoTable, c.ink_muted, cr.x0 + 12,
            centred_top(band.y0, band.height(), h), kEmptyTextSize, band_room);
  }
}

// ---- Structure tab ----

void CobbleApp::draw_structure_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                   const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const Rect& cr = content_rect;
  const Rect rect{cr.x0 + 8, cr.y0 + top_bar_height + 8, cr.x1 - 8, cr.y1 - 8};
  if (const TableInfo* table = session.selected_table_info()) {
    draw_structure(scene, transform, text, theme, rect, *table);
  } else {
    text_at(scene, transform, text, "Select a table to inspect its structure.",
            theme.colors.ink_muted, rect.x0 + 8, rect.y0 + 8, kEmptyTextSize,
            std::max(rect.width() - 16, 0.0));
  }
}

// ---- Query tab ----

void CobbleApp::draw_query_tab(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                               brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                               brem_ui::FrameCtx& frame) {
  const GridPalette p = grid_palette(theme);
  const brem_ui::Colors& c = theme.colors;
  const Rect& tb = toolbar_rect;
  fill_rect(scene, transform, c.ground, tb);

  // Run: the label on the left, the shortcut on the right, never narrower
  // than 150 however short the texts measure.
  const brem_ui::Size run = text.measure(kRunLabel, 13);
  const brem_ui::Size key = text.measure(kRunShortcut, 12);
  const double bx0 = tb.x0 + 10;
  const double by0 = tb.y0 + 6;
  const double by1 = tb.y1 - 6;
  const double bh = by1 - by0;
  run_button_rect = {bx0, by0, bx0 + std::max(run.width + key.width + 44, kRunMinWidth), by1};
  const brem_ui::Color run_fill = run_hovered ? c.accent_hover : c.accent;
  fill_rounded(scene, transform, run_fill, run_button_rect, 6);
  text_at(scene, transform, text, kRunLabel, brem_ui::tokens::colors::WHITE, bx0 + 14,
          by0 + (bh - run.height) / 2, 13);
  text_at(scene, transform, text, kRunShortcut, c.on_surface(run_fill).second,
          run_button_rect.x1 - 14 - key.width, by0 + (bh - key.height) / 2, 12);

  const brem_ui::Size snip = text.measure(kSnippetsLabel, 12.5);
  const double sx0 = run_button_rect.x1 + 8;
  snippets_button_rect = {sx0, by0, sx0 + std::max(snip.width + 24, kSnippetsMinWidth), by1};
  const bool snip_lit =
      snippets_open || (!navigator_covers(pointer) && snippets_button_rect.contains(pointer));
  brem_ui::surface::card(scene, transform, snippets_button_rect,
                         snip_lit ? p.hover : c.control_fill, 6);
  text_at(scene, transform, text, kSnippetsLabel, c.ink, sx0 + 12, by0 + (bh - snip.height) / 2,
          12.5);

  editor.code.draw_embedded(scene, transform, text, theme);
  divider.draw(scene, transform, text, theme, frame);

  // The dialog sets them again when it is drawn this frame.
  confirm_run_rect = {};
  confirm_cancel_rect = {};
  draw_results_status(scene, transform, text, theme);

  if (session.result) {
    // The grid starts a theme-given distance below the editor.
    const double editor_bottom = editor.code.rect().y1;
    query_grid.viewport.y0 =
        std::min(editor_bottom + 8 + 20 * static_cast<double>(theme.results_offset_scale) +
                     results_status_extra,
                 query_grid.viewport.y1);
    query_grid.draw(scene, transform, text, theme, *session.result);
  }

  if (snippets_open) draw_snippet_list(scene, transform, text, theme);
}

void CobbleApp::draw_results_status(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                    const brem_ui::TextRenderer& text,
                                    const brem_ui::Theme& theme) {
  // A statement waiting for confirmation hides the status, even an error.
  if (pending_confirmation || results_status_lines.empty()) return;
  const brem_ui::Colors& c = theme.colors;
  brem_ui::Color color = c.ink_muted;
  switch (session.status.kind) {
    case SessionStatus::Ready:
      break;
    case SessionStatus::Working:
      color = c.accent;
      break;
    case SessionStatus::Info:
      color = c.info;
      break;
    case SessionStatus::Error:
      color = c.error;
      break;
  }
  // The first line sits where a single one would, centred in the band; the
  // others follow below it, in the room layout added to the header.
  const double h = text.measure(results_status_lines.front(), kStatusTextSize).height;
  double y = centred_top(results_header_rect.y0, results_header_height, h);
  for (const std::string& line : results_status_lines) {
    text_at(scene, transform, text, line, color, content_rect.x0 + kStatusInset, y, kStatusTextSize,
            status_room(content_rect));
    y += status_pitch(text);
  }
}

// ---- Snippet list ----

void CobbleApp::draw_snippet_list(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                  const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const brem_ui::Colors& c = theme.colors;
  const Rect panel = snippet_list_rect(snippets_button_rect);
  brem_ui::chrome::shell::floating_card(scene, transform, panel, theme, 8);
  // The hover fills are square: the panel's rounded corners clip them.
  scene.push_layer(brem_ui::BlendMode::Normal, 1.0f, transform, rounded(panel, 8));
  const brem_ui::Color hover = grid_palette(theme).hover;
  for (size_t i = 0; i < kSnippets.size(); ++i) {
    const Rect row = snippet_row_rect(snippets_button_rect, i);
    if (!navigator_covers(pointer) && row.contains(pointer))
      fill_rect(scene, transform, hover, row);
    const double h = text.measure(kSnippets[i].title, 12).height;
    text_at(scene, transform, text, kSnippets[i].title, c.ink, row.x0 + 12,
            centred_top(row.y0, kSnippetRowHeight, h), 12);
  }
  scene.pop_layer();
  // The hairline again, over the hover fills.
  scene.stroke(brem_ui::Stroke{1.0}, transform, brem_ui::chrome::shell::panel_border(theme),
               brem_ui::surface::edge_outline(panel, 8));
}

// ---- Status bubble ----

void CobbleApp::draw_status_bubble(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                                   const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  const brem_ui::time::Instant now = brem_ui::time::now();
  std::string line = status_line();
  // Only a change of the line shows the bubble again.
  if (line != status_line_cache) {
    status_bubble.poke(now);
    status_line_cache = line;
  }
  // A line longer than the window is cut to it: the accessibility tree has it whole.
  const double room = std::max(bounds_rect.width() - 2 * kBubbleMargin, 0.0);
  brem_ui::Size size = brem_ui::status_bubble::pill_size(text, line, kBubbleTextSize);
  if (size.width > room) {
    const double padding = size.width - text.measure(line, kBubbleTextSize).width;
    line = text.elide_to_width(line, kBubbleTextSize, std::max(room - padding, 0.0));
    size = brem_ui::status_bubble::pill_size(text, line, kBubbleTextSize);
  }
  const double right = bounds_rect.x1 - kBubbleMargin;
  const double bottom = bounds_rect.y1 - kBubbleMargin;
  const Rect pill{right - size.width, bottom - size.height, right, bottom};
  const bool hovered =
      status_bubble_forced || (pointer.x >= pill.x0 - 40 && pointer.y >= pill.y0 - 24 &&
                               pointer.x < bounds_rect.x1 && pointer.y < bounds_rect.y1);
  status_bubble.set_hover(hovered, now);
  const float alpha = status_bubble.alpha(now);
  if (alpha <= 0) return;
  scene.push_layer(brem_ui::BlendMode::Normal, alpha, transform,
                   Rect{pill.x0 - 12, pill.y0 - 14, pill.x1 + 12, pill.y1 + 14});
  brem_ui::status_bubble::draw_pill(scene, transform, text, theme, pill, line, kBubbleTextSize);
  scene.pop_layer();
}

}  // namespace cobble
