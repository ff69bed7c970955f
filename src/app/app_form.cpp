// The root widget's hooks while the connection form is open: the form takes
// every event and answers for the platform's text input; a record it saves is
// added as a connection. (Its semantic actions are routed in app_semantic.cpp.)
#include "app/cobble_app.hpp"

namespace cobble {

void CobbleApp::handle_form_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (std::optional<ConnectionConfig> record = connection_form.handle_event(event, ctx)) {
    add_connection(std::move(*record), ctx.action_context("connection-form"));
  }
}

std::optional<brem_ui::TextInputKind> CobbleApp::form_text_input_kind() const {
  // Without it the platform sends no typed text while the editor is hidden.
  if (!connection_form.focused) return std::nullopt;
  return connection_form.input(*connection_form.focused).text_input_kind();
}

std::optional<brem_ui::Rect> CobbleApp::form_ime_cursor_rect() const {
  if (!connection_form.focused) return std::nullopt;
  return connection_form.input(*connection_form.focused).ime_cursor_rect();
}

std::optional<brem_ui::CursorShape> CobbleApp::form_cursor_shape(brem_ui::Point p) const {
  for (FormField field : visible_fields(connection_form.engine)) {
    if (auto shape = connection_form.input(field).cursor_shape(p)) return shape;
  }
  return std::nullopt;
}

}  // namespace cobble
