// The root widget's layout: the layout tree of its children, the window
// bounds, the navigator's animated reveal, and every rect of the window: the
// navigator (docked on wide windows, sliding over the content on narrow
// ones), the bands of the workspace and, on the Query tab, the editor, the
// divider, the results header and the result grid.
//
// Sections: layout tree and bounds · navigator · rects · editor height ·
// tabs and band metrics.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/cobble_app.hpp"

namespace cobble {
namespace {

constexpr double kNavigatorWidth = 268;
constexpr double kRevealRate = 14;         // per second, exponential approach
constexpr double kMaxAnimationStep = 0.1;  // seconds: a long pause moves no further
constexpr double kRevealSnap = 0.001;
constexpr double kFullReveal = 0.999;
constexpr double kHalfReveal = 0.5;

constexpr double kInset = 8;  // left, right and below the workspace's parts
constexpr double kDividerHeight = 10;
constexpr double kSpaceBelowEditor = 56 + 8;  // what the results keep at the least
constexpr double kMinEditorLines = 3;
constexpr double kSlackLines = 2;  // room to type below the last line
constexpr double kWidthChangeWorthRelayout = 0.5;

// The navigator's header, connection rows, "New connection" button and
// schema header sit above the schema tree.
constexpr double kNoConnectionsText = 52;
constexpr double kConnectionRow = 44;
constexpr double kNavigatorAboveTree = 32 + 30 + 16;

}  // namespace

// ---- Layout tree and bounds ----

brem_ui::NodeId CobbleApp::build_layout(brem_ui::LayoutTree& tree) {
  root_node.reset();
  editor_node.reset();
  divider_node.reset();
  resize_menu_node.reset();
  empty_state_node.reset();

  std::vector<brem_ui::NodeId> kids;
  if (session.connections.empty()) {
    empty_state_node = empty_state.build_layout(tree);
    kids.push_back(*empty_state_node);
  } else if (session.tab == WorkspaceTab::Query) {
    editor_node = editor.build_layout(tree);
    divider_node = divider.build_layout(tree);
    kids.push_back(*editor_node);
    kids.push_back(*divider_node);
    if (resize_menu.menu.is_open()) {
      resize_menu_node = resize_menu.build_layout(tree);
      kids.push_back(*resize_menu_node);
    }
  }
  root_node = tree.new_with_children(brem_ui::Style::fill(), kids);
  tree.set_widget(*root_node, this);
  return *root_node;
}

void CobbleApp::apply_layout(brem_ui::LayoutTree& tree, brem_ui::NodeId node,
                             brem_ui::Point origin) {
  const brem_ui::NodeLayout& l = tree.layout(node);
  bounds_rect =
      brem_ui::Rect::from_origin_size({origin.x + l.location.x, origin.y + l.location.y}, l.size);
  const bool narrow = is_narrow();

  bool first = false;
  if (!navigator_was_narrow) {
    navigator_was_narrow = narrow;
    first = true;
  } else if (*navigator_was_narrow != narrow) {
    // Crossing the breakpoint hands the navigator back to the automatic rule.
    navigator_was_narrow = narrow;
    navigator_override = NavigatorOverride::None;
  }

  // The toolkit's clock, so a virtual one steps the animation exactly.
  const double target = navigator_target();
  const brem_ui::time::Instant now = brem_ui::time::now();
  const double dt = std::clamp(std::chrono::duration<double>(now - last_frame_instant).count(), 0.0,
                               kMaxAnimationStep);
  last_frame_instant = now;
  if (first) {
    // The window opens with the navigator already where it belongs.
    navigator_reveal = target;
  } else {
    navigator_reveal += (1 - std::exp(-kRevealRate * dt)) * (target - navigator_reveal);
    if (std::abs(navigator_reveal - target) <= kRevealSnap) navigator_reveal = target;
  }

  layout();

  if (empty_state_node) {
    empty_state.apply_layout(tree, *empty_state_node, origin);
    empty_state.set_rect(
        {content_rect.x0, content_rect.y0 + top_bar_height, content_rect.x1, content_rect.y1});
  }
}

// ---- Navigator ----

double CobbleApp::navigator_target() const {
  switch (navigator_override) {
    case NavigatorOverride::Open:
      return 1.0;
    case NavigatorOverride::Closed:
      return 0.0;
    case NavigatorOverride::None:
      break;
  }
  // A narrow window never opens the navigator by itself: it would cover the content.
  return !is_narrow() && navigator_auto_open ? 1.0 : 0.0;
}

brem_ui::FlapState CobbleApp::navigator_flap() const {
  brem_ui::FlapState flap;
  flap.progress = navigator_reveal;
  if (navigator_override != NavigatorOverride::None) {
    flap.override_open = navigator_override == NavigatorOverride::Open;
  }
  flap.was_narrow = navigator_was_narrow;
  flap.auto_open = navigator_auto_open;
  return flap;
}

void CobbleApp::toggle_navigator(bool narrow) {
  bool open = false;
  switch (navigator_override) {
    case NavigatorOverride::Open:
      open = true;
      break;
    case NavigatorOverride::Closed:
      open = false;
      break;
    case NavigatorOverride::None:
      open = !narrow && navigator_auto_open;
      break;
  }
  navigator_override = open ? NavigatorOverride::Closed : NavigatorOverride::Open;
}

bool CobbleApp::navigator_revealed() const {
  if (is_narrow()) return navigator_override == NavigatorOverride::Open;
  return navigator_flap().reveal() > kHalfReveal;
}

bool CobbleApp::shows_navigator_toggle() const {
  if (is_narrow()) return true;
  return navigator_flap().reveal() < kFullReveal;
}

// ---- Rects ----

void CobbleApp::layout() {
  const brem_ui::Rect& b = bounds_rect;
  const double n = std::min(b.width(), kNavigatorWidth);
  const brem_ui::FlapState flap = navigator_flap();
  if (!is_narrow()) {
    // Docked: the navigator squeezes the content by the part of it shown.
    const double shown = n * flap.reveal();
    navigator_rect = {b.x0, b.y0, b.x0 + shown, b.y1};
    content_rect = {b.x0 + shown, b.y0, b.x1, b.y1};
    scrim_rect = {};
  } else {
    // Sliding: the content keeps the whole window and the navigator moves over it.
    const double left = b.x0 - n * (1 - flap.slide());
    content_rect = b;
    navigator_rect = {left, b.y0, left + n, b.y1};
    scrim_rect = flap.reveal() > kRevealSnap ? b : brem_ui::Rect{};
  }

  const double above_tree = (session.connections.empty() ? kNoConnectionsText : 0) +
                            kConnectionRow * static_cast<double>(session.connections.size()) +
                            kNavigatorAboveTree;
  schema_tree.rect = {navigator_rect.x0, navigator_rect.y0 + above_tree, navigator_rect.x1,
                      navigator_rect.y1};

  const brem_ui::Rect& c = content_rect;
  const double t = c.y0 + top_bar_height + toolbar_height;  // below the top bar and the second band
  switch (session.tab) {
    case WorkspaceTab::Data:
      data_grid.viewport = {c.x0 + kInset, t, c.x1 - kInset, c.y1 - kInset};
      return;
    case WorkspaceTab::Structure:
      // Painting places the structure view in the content itself.
      return;
    case WorkspaceTab::Query:
      break;
  }

  // The line height can change when the editor is given its rect (it
  // measures its font then); the heights are worked out again with the
  // measured one so the first frame shows the right editor height.
  for (int pass = 0; pass < 2; ++pass) {
    const double line = editor.code.line_height();
    // A long error takes more lines of the header, and the results move down.
    const double header = results_header_height + results_status_extra;
    const double avail = c.y1 - t - kDividerHeight - header - kSpaceBelowEditor;
    const double hi = std::max(avail, 0.0);
    const double lo = std::min(kMinEditorLines * line, hi);
    const double wanted = query_height_manual
                              ? query_height
                              : editor.code.content_height(line, avail) + kSlackLines * line;
    const double h = std::clamp(wanted, lo, hi);

    toolbar_rect = {c.x0, c.y0 + top_bar_height, c.x1, t};
    editor_rect = {c.x0 + kInset, t, c.x1 - kInset, t + h};
    divider_rect = {c.x0 + kInset, t + h, c.x1 - kInset, t + h + kDividerHeight};
    divider.rect = divider_rect;
    results_header_rect = {c.x0 + kInset, t + h + kDividerHeight, c.x1 - kInset,
                           t + h + kDividerHeight + header};
    results_rect = {c.x0 + kInset, results_header_rect.y1, c.x1 - kInset, c.y1 - kInset};
    query_grid.viewport = results_rect;

    if (resize_menu.menu.is_open()) resize_menu.menu.reanchor(divider_rect, content_rect);

    const double width = std::max(c.x1 - kInset - (c.x0 + kInset), 1.0);
    if (std::abs(width - static_cast<double>(editor.last_width)) > kWidthChangeWorthRelayout) {
      editor.last_width = static_cast<float>(width);
      editor_width_changed = true;
    }
    divider.height = h;
    divider.automatic = !query_height_manual;
    editor.code.set_rect(editor_rect);
    if (editor.code.line_height() == line) break;
  }
}

// ---- Editor height ----

void CobbleApp::set_query_height(bool manual, double height) {
  query_height_manual = manual;
  query_height = std::max(height, 0.0);
  layout();
}

void CobbleApp::adjust_query_height(double delta) {
  // Once manual, steps go from the stored height, which may lie above what is
  // shown: a window made taller again shows it.
  const double current = query_height_manual ? query_height : editor_rect.height();
  set_query_height(true, current + delta);
}

void CobbleApp::open_resize_menu() {
  resize_menu.menu.open_anchored(divider_rect, content_rect);
  resize_menu.menu.focus_first_action();
}

void CobbleApp::apply_query_height_requests() {
  if (auto request = std::exchange(divider.request, std::nullopt)) {
    if (auto* adjust = std::get_if<QueryHeightRequest::Adjust>(&request->value)) {
      adjust_query_height(adjust->delta);
    } else if (std::holds_alternative<QueryHeightRequest::Automatic>(request->value)) {
      set_query_height(false, query_height);
    } else {
      open_resize_menu();
    }
  }
  if (auto chosen = resize_menu.menu.take_chosen()) {
    switch (*chosen) {
      case QueryResizeMenu::Increase:
        adjust_query_height(QueryResizeMenu::kStep);
        break;
      case QueryResizeMenu::Decrease:
        adjust_query_height(-QueryResizeMenu::kStep);
        break;
      case QueryResizeMenu::ResetAutomatic:
        set_query_height(false, query_height);
        break;
      default:
        break;
    }
  }
}

// ---- Tabs and band metrics ----

void CobbleApp::set_tab(WorkspaceTab tab) {
  // The menu belongs to the Query tab's divider; left open elsewhere it would
  // take every event while nothing of it is drawn.
  if (tab != session.tab) {
    resize_menu.menu.close();
    // Nor may a drag of the Query tab's divider outlive its tab.
    divider_drag.reset();
  }
  session.tab = tab;
  if (tab == WorkspaceTab::Data) session.browse_selected();
  layout();
}

BandMetrics CobbleApp::band_metrics() const {
  return {.top_bar = top_bar_height,
          .toolbar = toolbar_height,
          .results_header = results_header_height,
          .control = control_height,
          .gap = band_gap};
}

bool CobbleApp::update_band_metrics(const BandMetrics& measured) {
  if (measured == band_metrics()) return false;
  top_bar_height = measured.top_bar;
  toolbar_height = measured.toolbar;
  results_header_height = measured.results_header;
  control_height = measured.control;
  band_gap = measured.gap;
  layout();
  return true;
}

}  // namespace cobble
