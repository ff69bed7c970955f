// The root widget's layout pass: the layout tree of its children, the
// window bounds, the navigator's animated reveal and the editor height.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/cobble_app.hpp"

namespace cobble {
namespace {

constexpr double kRevealRate = 14;         // per second, exponential approach
constexpr double kMaxAnimationStep = 0.1;  // seconds: a long pause moves no further
constexpr double kRevealSnap = 0.001;

}  // namespace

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
  }
  if (session.tab == WorkspaceTab::Query) {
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
  const bool narrow = bounds_rect.width() < kNavigatorBreakpoint;

  bool first = false;
  if (!navigator_was_narrow) {
    navigator_was_narrow = narrow;
    first = true;
  } else if (*navigator_was_narrow != narrow) {
    // Crossing the breakpoint hands the navigator back to the automatic rule.
    navigator_was_narrow = narrow;
    navigator_override = NavigatorOverride::None;
  }

  const double target = navigator_target();
  const brem_ui::time::Instant now = brem_ui::time::now();
  double dt = std::chrono::duration<double>(now - last_frame_instant).count();
  dt = std::clamp(dt, 0.0, kMaxAnimationStep);
  last_frame_instant = now;
  if (first) {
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

void CobbleApp::layout() {
  // Until the window's bands and the navigator are laid out, the content
  // fills the window and the editor takes all of it but the status bubble's
  // strip at the bottom.
  content_rect = bounds_rect;
  if (session.tab != WorkspaceTab::Query) return;
  const brem_ui::Rect& c = content_rect;
  editor_rect = {c.x0 + 8, c.y0 + 8, std::max(c.x0 + 8, c.x1 - 8), std::max(c.y0 + 8, c.y1 - 48)};

  const double width = std::max(editor_rect.width(), 1.0);
  if (std::abs(width - static_cast<double>(editor.last_width)) > 0.5) {
    editor.last_width = static_cast<float>(width);
    editor_width_changed = true;
  }
  divider.height = editor_rect.height();
  divider.automatic = !query_height_manual;
  editor.code.set_rect(editor_rect);
}

void CobbleApp::set_query_height(bool manual, double height) {
  query_height_manual = manual;
  query_height = std::max(height, 0.0);
  layout();
}

void CobbleApp::adjust_query_height(double delta) {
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

}  // namespace cobble
