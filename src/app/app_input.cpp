// The root widget's input hook. Every pointer, wheel and key event of the
// window arrives here and is routed in a fixed order: the connection form
// while it is open, the empty state, the resize menu, pointer bookkeeping,
// the divider, the click targets that painting recorded, the key handling,
// and last the SQL editor. Wheel turns scroll the grids and the navigator.
//
// Clicks test the hit lists of the last painted frame, so a press always
// acts on what the user saw.
//
// Sections: shortcuts · the event, step by step · click targets · keys ·
// wheel · cursor.
#include <cmath>
#include <cstdint>

#include "app/cobble_app.hpp"
#include "app/snippets.hpp"
#include "brem/overloaded.hpp"
#include "doc/editor_text.hpp"

namespace cobble {
namespace {

using brem_ui::NamedKey;
using brem_ui::PointerButton;

constexpr double kWheelPixelsPerLine = 24;
constexpr double kWheelRowsPerLine = 3;
constexpr double kWheelPixelsPerColumnLine = 40;

bool is_press(const brem_ui::Event& event, PointerButton button) {
  const auto* input = std::get_if<brem_ui::PointerInput>(&event);
  return input && input->pressed() && input->button == button;
}

bool is_release(const brem_ui::Event& event, PointerButton button) {
  const auto* input = std::get_if<brem_ui::PointerInput>(&event);
  return input && !input->pressed() && input->button == button;
}

// Rows the wheel moves for `lines` (positive: away from the user, revealing
// what lies above), whole rows only: a small touchpad nudge moves nothing.
int64_t wheel_rows(double lines) {
  return static_cast<int64_t>(std::trunc(-kWheelRowsPerLine * lines));
}

}  // namespace

// ---- Shortcuts ----

bool CobbleApp::handle_shortcut(const brem_ui::KeyEvent& key, const brem_ui::Modifiers& modifiers) {
  if (!modifiers.command() || !key.pressed()) return false;
  if (key.key.is(NamedKey::Enter)) {
    // A held key repeats; only a fresh press runs, parks or confirms, so the
    // press that opened the dialog can never go on to confirm it.
    if (key.repeat) return true;
    // A parked statement is released as it was typed, without a second test.
    if (pending_confirmation) {
      run_pending_confirmation();
    } else {
      request_run();
    }
    return true;
  }
  // Shift makes the character "N", which opens nothing.
  if (const std::string* c = key.key.character(); c && *c == "n") {
    connection_form.open();
    return true;
  }
  return false;
}

// ---- The event, step by step ----

void CobbleApp::handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (divider_drag) {
    // The release belongs to the drag's press, wherever it lands and whatever
    // opened meanwhile; the height stays where the pointer was last moved.
    // Off the Query tab, or without connections, no divider is left to drag,
    // and a later move must not resize the editor.
    if (is_release(event, PointerButton::Primary)) {
      divider_drag.reset();
      ctx.consume();
      return;
    }
    if (!on_query_tab_with_connections()) divider_drag.reset();
  }

  // The form is modal: nothing behind it sees the event.
  if (connection_form.is_open) {
    handle_form_event(event, ctx);
    return;
  }

  if (session.connections.empty() && empty_state_node) {
    empty_state.handle_event(event, ctx);
    if (empty_state.take_action_pressed()) {
      connection_form.open();
      return;
    }
  }

  // The open menu is modal too, but the command shortcuts still work.
  if (resize_menu.menu.is_open()) {
    const auto* key = std::get_if<brem_ui::KeyEvent>(&event);
    if (key && key->pressed() && handle_shortcut(*key, ctx.modifiers)) {
      ctx.consume();
      return;
    }
    if (resize_menu.menu.is_open()) {
      // The menu ignores the node it is given; its own is absent until the
      // next layout when it opened during this batch of events.
      const bool used = resize_menu.menu.handle_event(
          event, ctx, resize_menu_node.value_or(root_node.value_or(brem_ui::NodeId{})));
      apply_query_height_requests();
      if (used) return;
    }
  }

  if (const auto* moved = std::get_if<brem_ui::PointerMoved>(&event)) track_pointer(*moved, ctx);

  if (const auto* focus = std::get_if<brem_ui::FocusChanged>(&event); focus && !focus->focused) {
    divider_drag.reset();
  } else if (on_query_tab_with_connections() && handle_divider_pointer(event, ctx)) {
    return;
  } else if (is_press(event, PointerButton::Primary)) {
    press_primary(ctx);
  } else if (const auto* input = std::get_if<brem_ui::PointerInput>(&event);
             input && input->pressed() && navigator_covers(pointer)) {
    // Other buttons over the sliding navigator or its shade reach nothing below.
    ctx.consume();
  } else if (const auto* key = std::get_if<brem_ui::KeyEvent>(&event); key && key->pressed()) {
    press_key(*key, ctx);
  } else if (const auto* wheel = std::get_if<brem_ui::Wheel>(&event)) {
    turn_wheel(*wheel, ctx);
  }

  if (on_query_tab_with_connections() && editor_node && !ctx.consumed) {
    editor.code.handle_event(event, ctx, *editor_node);
    // The binding writes the edit into the document itself.
    editor.code.take_dirty();
  }
}

void CobbleApp::track_pointer(const brem_ui::PointerMoved& moved, const brem_ui::EventCtx& ctx) {
  pointer = ctx.to_logical(moved.position);
  // Under the sliding navigator and its shade the content shows no hover.
  const bool covered = navigator_covers(pointer);
  run_hovered = !covered && run_button_rect.contains(pointer);
  hovered_connection.reset();
  for (const RowHit& hit : connection_row_hits) {
    if (hit.rect.contains(pointer)) {
      hovered_connection = hit.position;
      break;
    }
  }
  const std::optional<size_t> none;
  if (session.tab == WorkspaceTab::Query) {
    query_grid.hovered_row = covered ? none : query_grid.row_at(pointer);
  }
  if (session.tab == WorkspaceTab::Data) {
    data_grid.hovered_row = covered ? none : data_grid.row_at(pointer);
  }
  schema_tree.pointer = pointer;
}

bool CobbleApp::navigator_covers(brem_ui::Point p) const {
  // The shade spans the window while a sliding navigator shows at all.
  return !scrim_rect.is_empty() && scrim_rect.contains(p);
}

bool CobbleApp::divider_under(brem_ui::Point p) const {
  if (!divider_rect.contains(p)) return false;
  // What is painted over the divider takes the press instead: the shade of a
  // sliding navigator (and the navigator on it), the open snippet list and
  // the confirmation's buttons.
  if (!scrim_rect.is_empty() && scrim_rect.contains(p)) return false;
  if (navigator_rect.contains(p)) return false;
  if (snippets_open && snippet_list_rect(snippets_button_rect).contains(p)) return false;
  if (pending_confirmation && (confirm_run_rect.contains(p) || confirm_cancel_rect.contains(p))) {
    return false;
  }
  return true;
}

bool CobbleApp::handle_divider_pointer(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (std::holds_alternative<brem_ui::PointerMoved>(event) && divider_drag) {
    set_query_height(true, divider_drag->start_height + (pointer.y - divider_drag->start_y));
    ctx.consume();
    return true;
  }
  const bool secondary = is_press(event, PointerButton::Secondary);
  const bool primary = is_press(event, PointerButton::Primary);
  if ((!secondary && !primary) || !divider_under(pointer)) return false;
  divider.focused = true;
  editor.set_focused(false);
  if (divider_node) ctx.request_focus(*divider_node);
  if (secondary) {
    open_resize_menu();
  } else {
    divider_drag = DividerDrag{.start_y = pointer.y, .start_height = editor_rect.height()};
  }
  ctx.consume();
  return true;
}

// ---- Click targets ----

void CobbleApp::press_primary(brem_ui::EventCtx& ctx) {
  const brem_ui::Point p = pointer;
  // The dialog is painted on every tab, over everything but the form.
  if (pending_confirmation) {
    if (confirm_cancel_rect.contains(p)) {
      pending_confirmation.reset();
      ctx.consume();
      return;
    }
    if (confirm_run_rect.contains(p)) {
      run_pending_confirmation();
      ctx.consume();
      return;
    }
  }

  // The toggle is painted over the sliding navigator's corner.
  if (shows_navigator_toggle() && navigator_toggle_rect.contains(p)) {
    toggle_navigator(is_narrow());
    ctx.consume();
    return;
  }
  if (navigator_covers(p)) {
    // The sliding navigator and its shade lie over the content: the press is
    // theirs alone, whatever the content recorded under them.
    if (!navigator_rect.contains(p)) {
      navigator_override = NavigatorOverride::Closed;
    } else if (navigator_revealed() && !press_navigator_list(p, ctx)) {
      if (std::optional<TreeHit> hit = schema_tree.hit_test(p)) press_schema_tree(*hit);
    }
    ctx.consume();
    return;
  }
  if (navigator_revealed() && press_navigator_list(p, ctx)) return;

  for (const TabHit& hit : tab_hits) {
    if (hit.rect.contains(p)) {
      divider.focused = false;
      resize_menu.menu.close();  // also on a click on the current tab
      set_tab(hit.tab);
      ctx.consume();
      return;
    }
  }

  // The toolbar, the snippet list and the grids are painted only while
  // there is a connection; the rects of an earlier frame must not answer.
  if (on_query_tab_with_connections() && press_query_tab(p, ctx)) return;
  if (!session.connections.empty() && session.tab == WorkspaceTab::Data && session.table_page) {
    if (std::optional<size_t> column = data_grid.header_column_at(p)) {
      data_grid.click_header(*column, *session.table_page);
      ctx.consume();
      return;
    }
  }

  if (navigator_revealed()) {
    if (std::optional<TreeHit> hit = schema_tree.hit_test(p)) {
      press_schema_tree(*hit);
      ctx.consume();
      return;
    }
  }

  if (on_query_tab_with_connections() && editor.code.rect().contains(p)) {
    editor.set_focused(true);
    divider.focused = false;
  } else {
    editor.set_focused(false);
  }
}

bool CobbleApp::press_navigator_list(brem_ui::Point p, brem_ui::EventCtx& ctx) {
  if (new_connection_rect.contains(p)) {
    connection_form.open();
    ctx.consume();
    return true;
  }
  for (const RowHit& hit : remove_button_hits) {
    if (!hit.rect.contains(p)) continue;
    // By id: the list may have changed since the button was painted (another
    // writer of the document, or a second click before the next frame), and
    // the click must not remove whichever connection has moved into its place.
    for (size_t i = 0; i < session.connections.size(); ++i) {
      if (session.connections[i].id == hit.id) {
        remove_connection(i, ctx.action_context("navigator"));
        break;
      }
    }
    ctx.consume();
    return true;
  }
  for (const RowHit& hit : connection_row_hits) {
    if (!hit.rect.contains(p)) continue;
    if (hit.position < session.connections.size()) {
      // A failure shows in the status through the Session; nothing more to say.
      (void)perform_operation(
          CobbleOperation::Connect{session.connections[hit.position].id.to_string()});
    }
    ctx.consume();
    return true;
  }
  return false;
}

bool CobbleApp::press_query_tab(brem_ui::Point p, brem_ui::EventCtx& ctx) {
  if (run_button_rect.contains(p)) {
    request_run();
    ctx.consume();
    return true;
  }
  if (snippets_button_rect.contains(p)) {
    snippets_open = !snippets_open;
    ctx.consume();
    return true;
  }
  if (snippets_open) {
    for (size_t i = 0; i < kSnippets.size(); ++i) {
      if (!snippet_row_rect(snippets_button_rect, i).contains(p)) continue;
      // Into the shared document, which the editor then shows.
      write_editor_sql(ctx.document, kSnippets[i].sql);
      editor.code.pull(ctx.document);
      snippets_open = false;
      ctx.consume();
      return true;
    }
    snippets_open = false;
  }
  if (session.result) {
    if (std::optional<size_t> column = query_grid.header_column_at(p)) {
      query_grid.click_header(*column, *session.result);
      ctx.consume();
      return true;
    }
  }
  return false;
}

void CobbleApp::press_schema_tree(const TreeHit& hit) {
  std::visit(brem::Overloaded{
                 [&](const TreeHit::ToggleSchema& s) { schema_tree.toggle_schema(s.schema); },
                 [&](const TreeHit::ToggleTable& t) {
                   schema_tree.toggle_table({t.schema, t.table});
                 },
                 [&](const TreeHit::Select& t) {
                   choose_table(session, schema_tree, {t.schema, t.table});
                   // A sliding navigator covers the table it has just chosen.
                   if (is_narrow()) navigator_override = NavigatorOverride::Closed;
                 },
             },
             hit.v);
  layout();
}

void CobbleApp::run_pending_confirmation() {
  std::string sql = std::move(*pending_confirmation);
  pending_confirmation.reset();
  run_sql(std::move(sql));
}

// ---- Keys ----

void CobbleApp::press_key(const brem_ui::KeyEvent& key, brem_ui::EventCtx& ctx) {
  if (handle_shortcut(key, ctx.modifiers)) {
    ctx.consume();
    return;
  }
  if (on_query_tab_with_connections() && divider.handle_key(key)) {
    apply_query_height_requests();
    ctx.consume();
    return;
  }
  if (!key.key.is(NamedKey::Escape)) return;
  // One thing per press, the most recent kind of thing first.
  if (pending_confirmation) {
    pending_confirmation.reset();
  } else if (snippets_open) {
    snippets_open = false;
  } else if (is_narrow() && navigator_override == NavigatorOverride::Open) {
    navigator_override = NavigatorOverride::Closed;
  } else {
    return;
  }
  ctx.consume();
}

// ---- Wheel ----

void CobbleApp::turn_wheel(const brem_ui::Wheel& wheel, brem_ui::EventCtx& ctx) {
  double lines = 0;
  double across = 0;  // horizontal pixels, positive revealing what lies left
  std::visit(brem::Overloaded{
                 [&](const brem_ui::PixelDelta& d) {
                   lines = d.dy / kWheelPixelsPerLine;
                   across = d.dx;
                 },
                 [&](const brem_ui::LineDelta& d) {
                   lines = d.y;
                   across = d.x * kWheelPixelsPerColumnLine;
                 },
             },
             wheel.delta);

  ResultGrid* grid = nullptr;
  const QueryResult* shown = nullptr;
  if (!session.connections.empty() && session.tab == WorkspaceTab::Query) {
    grid = &query_grid;
    shown = session.result ? &*session.result : nullptr;
  } else if (!session.connections.empty() && session.tab == WorkspaceTab::Data) {
    grid = &data_grid;
    shown = session.table_page ? &*session.table_page : nullptr;
  }
  if (navigator_covers(pointer)) {
    // Only the navigator's own tree scrolls under the sliding navigator; the
    // content below its shade stays put.
    if (navigator_rect.contains(pointer) && schema_tree.rect.contains(pointer)) {
      schema_tree.scroll_by(wheel_rows(lines));
    }
    ctx.consume();
    return;
  }
  if (grid != nullptr && grid->viewport.contains(pointer)) {
    if (ctx.modifiers.shift) {
      // Shift turns the wheel sideways; it never moves rows.
      grid->scroll_x_by(-kWheelPixelsPerColumnLine * lines);
    } else {
      grid->scroll_rows_by(wheel_rows(lines), shown ? shown->rows.size() : 0);
      // Same sense as the vertical turn: what reveals the left moves the
      // columns back towards the first one.
      if (across != 0) grid->scroll_x_by(-across);
    }
    ctx.consume();
    return;
  }
  if (schema_tree.rect.contains(pointer)) {
    schema_tree.scroll_by(wheel_rows(lines));
    ctx.consume();
  }
}

// ---- Cursor ----

std::optional<brem_ui::CursorShape> CobbleApp::cursor_shape(brem_ui::Point p) const {
  if (connection_form.is_open) return form_cursor_shape(p);
  if (session.connections.empty()) return empty_state.cursor_shape(p);
  if (session.tab != WorkspaceTab::Query || navigator_covers(p)) return std::nullopt;
  if (divider_under(p)) return brem_ui::CursorShape::RowResize;
  return editor.code.cursor_shape(p);
}

}  // namespace cobble
