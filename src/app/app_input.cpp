// The root widget's input hook: the connection form while it is open, the
// command shortcuts, the pending confirmation's keys and the SQL editor.
#include "app/cobble_app.hpp"

namespace cobble {

bool CobbleApp::handle_shortcut(const brem_ui::KeyEvent& key, const brem_ui::Modifiers& modifiers) {
  if (!modifiers.command() || !key.pressed()) return false;
  if (key.key.is(brem_ui::NamedKey::Enter)) {
    // A parked statement is released as it was typed, without a second test.
    if (pending_confirmation) {
      std::string sql = std::move(*pending_confirmation);
      pending_confirmation.reset();
      run_sql(std::move(sql));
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

void CobbleApp::handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (connection_form.is_open) {
    handle_form_event(event, ctx);
    return;
  }
  if (const auto* moved = std::get_if<brem_ui::PointerMoved>(&event)) {
    pointer = ctx.to_logical(moved->position);
  }
  if (const auto* key = std::get_if<brem_ui::KeyEvent>(&event); key && key->pressed()) {
    if (handle_shortcut(*key, ctx.modifiers)) {
      ctx.consume();
      return;
    }
    if (key->key.is(brem_ui::NamedKey::Escape) && pending_confirmation) {
      pending_confirmation.reset();
      ctx.consume();
      return;
    }
  }
  if (on_query_tab_with_connections() && editor_node && !ctx.consumed) {
    editor.code.handle_event(event, ctx, *editor_node);
    // The binding writes the edit into the document itself.
    editor.code.take_dirty();
  }
}

std::optional<brem_ui::CursorShape> CobbleApp::cursor_shape(brem_ui::Point p) const {
  if (connection_form.is_open) return form_cursor_shape(p);
  if (session.connections.empty()) return empty_state.cursor_shape(p);
  if (session.tab != WorkspaceTab::Query) return std::nullopt;
  if (divider_rect.contains(p)) return brem_ui::CursorShape::RowResize;
  return editor.code.cursor_shape(p);
}

}  // namespace cobble
