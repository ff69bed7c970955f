// Construction, the frame hook and the small protocol answers of the root widget.
#include "app/cobble_app.hpp"

#include <chrono>
#include <cmath>

#include "app/status_line.hpp"
#include "doc/editor_text.hpp"

namespace cobble {

// The bubble's duration is written as a sum of whole seconds and nanoseconds: 1 s + 900,000,000 ns
// = 1.9 s. The empty state's button carries the id "db.new-connection", the same one
// perform_control_action answers by opening the form.
CobbleApp::CobbleApp(Session s, bool is_demo)
    : session(std::move(s)),
      demo(is_demo),
      empty_state(brem_ui::EmptyState("No connection yet",
                                      "Connect to a PostgreSQL, MySQL or SQLite database to "
                                      "browse its schema and run queries.")
                      .with_action("New connection", "db.new-connection")
                      .with_icon_size(56)),
      last_frame_instant(brem_ui::time::now()),
      status_bubble(std::chrono::seconds(1) + std::chrono::nanoseconds(900'000'000)) {
  editor.code.set_focused(true);
  status_line_cache = status_line();
}

std::string CobbleApp::status_line() const {
  return cobble::status_line(session);
}

void CobbleApp::sync_document(docstore::Document& doc) {
  apply_query_height_requests();

  // Taking the press also clears the way for the next one; the form opens here, on the
  // synchronisation after the press.
  if (empty_state.take_action_pressed()) connection_form.open();

  if (!seeded_editor) {
    // Only an empty editor in the demo is seeded. The flag is set in either case, so text cleared
    // later is not replaced by the default query. This comes before the pull below, which then
    // brings the seeded text into the editor in the same pass.
    if (demo && read_editor_sql(doc).empty()) write_editor_sql(doc, kDefaultQuery);
    seeded_editor = true;
  }

  // Replies come in before the connections are read and the search index refreshed, since both of
  // those work on the Session.
  session.poll_replies();
  // An export started untracked (execute, or the immediate mode) has no poll
  // of its own to take the destination; without this the file would never be
  // written and every later export refused.
  if (operation_state == OperationState::None) finish_csv_export();

  if (!demo) sync_document_connections(doc);

  editor.code.bind_text(editor_sql_text(doc));
  editor.code.pull(doc);

  refresh_search(doc);
}

std::optional<ConnectionsSeen> CobbleApp::connections_now(const docstore::Document& doc) const {
  // Without a list there is nothing to read; and an active position that
  // designates none is set again by the reading.
  const std::optional<docstore::ObjId> list = connections_list_obj(doc);
  if (!list || session.active_connection() == nullptr) return std::nullopt;
  return ConnectionsSeen{.document = doc.stamp().document,
                         .list = *list,
                         .list_revision = doc.revision_of(*list),
                         .pending_connect = pending_connect,
                         .passwords = session.passwords.size()};
}

void CobbleApp::sync_document_connections(const docstore::Document& doc) {
  // The test of `now` itself matters: two empty optionals compare equal, so without it a state
  // that demands a reading would be skipped while connections_seen is still empty.
  if (const std::optional<ConnectionsSeen> now = connections_now(doc);
      now && now == connections_seen) {
    return;
  }
  session.sync_connections(read_connections(doc, fresh_connection_ids), pending_connect);
  if (pending_connect) {
    // Searched only after the reading, because positions may have shifted with it. A record found
    // third sets active to 2. If the id is not listed yet it stays pending, and a later change to
    // the list leads to another search.
    for (size_t i = 0; i < session.connections.size(); ++i) {
      if (session.connections[i].id == *pending_connect) {
        session.active = i;
        session.connect_active();
        pending_connect.reset();
        break;
      }
    }
  }
  // Computed again rather than reusing `now`: the reading and the connect can change the pending
  // id, the password count and the active connection. The older value would differ on the next
  // frame and force a needless reading.
  connections_seen = connections_now(doc);
}

bool CobbleApp::needs_frame() const {
  // The reveal counts as arrived within 0.001 of its target: 0.9995 against 1.0 asks for no frame,
  // 0.99 does.
  if (std::abs(navigator_reveal - navigator_target()) >= 0.001) return true;
  // Replies are taken up only by sync_document, so frames must keep coming.
  if (session.worker.pending() > 0) return true;
  // A refused publication of the search index shows in a later frame.
  if (search_indexer.busy()) return true;
  return status_bubble.needs_frame(brem_ui::time::now());
}

bool CobbleApp::layout_changed() {
  // Reading the flag clears it, so one change of width is reported by one call only.
  const bool width_changed = std::exchange(editor_width_changed, false);
  bool child_changed = false;
  // The child's call stands left of the || so that it runs even after another child has answered
  // true. The other way round, later children would not be asked, and a change they hold could
  // surface a frame late.
  for (brem_ui::Widget* child : children())
    child_changed = child->layout_changed() || child_changed;
  const LayoutSnapshot now{
      .no_connections = session.connections.empty(),
      .resize_menu_open = session.tab == WorkspaceTab::Query && resize_menu.menu.is_open(),
      .tab = session.tab,
  };
  // With no snapshot stored yet, the first call reports a change.
  const bool snapshot_changed = !layout_snapshot || *layout_snapshot != now;
  layout_snapshot = now;
  return width_changed || child_changed || snapshot_changed;
}

std::vector<brem_ui::Widget*> CobbleApp::children() {
  // The open form hides the window behind it: no child is reached, and its
  // dialog is the whole accessibility tree.
  if (connection_form.is_open) return {};
  if (session.connections.empty()) return {&empty_state};
  if (session.tab != WorkspaceTab::Query) return {};
  std::vector<brem_ui::Widget*> out{&editor, &divider};
  if (resize_menu.menu.is_open()) out.push_back(&resize_menu);
  return out;
}

// Keep the tests and their order the same as in the overload above, so that both give the same
// widgets.
std::vector<const brem_ui::Widget*> CobbleApp::children() const {
  if (connection_form.is_open) return {};
  if (session.connections.empty()) return {&empty_state};
  if (session.tab != WorkspaceTab::Query) return {};
  std::vector<const brem_ui::Widget*> out{&editor, &divider};
  if (resize_menu.menu.is_open()) out.push_back(&resize_menu);
  return out;
}

std::vector<brem_ui::ControlAction> CobbleApp::control_action_ids() const {
  if (session.tab == WorkspaceTab::Query && resize_menu.menu.is_open()) {
    return resize_menu.control_action_ids();
  }
  return {};
}

brem_ui::Size CobbleApp::measure(brem_ui::KnownDimensions known, brem_ui::AvailableSpace width,
                                 brem_ui::AvailableSpace height) {
  // A known size wins over a definite available one, and the fallback serves only when neither
  // exists: known 900 with 1200 available gives 900.
  auto pick = [](std::optional<float> k, brem_ui::AvailableSpace avail, double fallback) {
    if (k) return static_cast<double>(*k);
    if (avail.is_definite()) return static_cast<double>(avail.value);
    return fallback;
  };
  return {pick(known.width, width, 1280), pick(known.height, height, 800)};
}

// The editor's own flag is not enough, as it is set at construction, before there need be any
// connection or the Query tab need be showing.
bool CobbleApp::is_focused() const {
  return on_query_tab_with_connections() && editor.code.is_focused();
}

std::optional<brem_ui::Rect> CobbleApp::ime_cursor_rect() const {
  // The form is asked first because the editor behind it may still hold its focus flag.
  if (connection_form.is_open) return form_ime_cursor_rect();
  if (on_query_tab_with_connections() && editor.code.is_focused()) {
    return editor.code.ime_cursor_rect();
  }
  return std::nullopt;
}

std::optional<brem_ui::TextInputKind> CobbleApp::text_input_kind() const {
  // Same order as in ime_cursor_rect, so that the input kind and the caret describe the same
  // field.
  if (connection_form.is_open) return form_text_input_kind();
  if (on_query_tab_with_connections() && editor.code.is_focused()) {
    return brem_ui::TextInputKind::MultiLine;
  }
  return std::nullopt;
}

void CobbleApp::reset_editor_state(brem_ui::EditorResetScope scope) {
  editor.code.reset_state(scope);
}

std::optional<brem_ui::EditorState> CobbleApp::get_state() const {
  if (session.tab != WorkspaceTab::Query) return std::nullopt;
  return editor.code.get_state();
}

// Unlike get_state, this does not depend on the tab: a state set while Data shows still reaches
// the editor.
void CobbleApp::set_state(const brem_ui::EditorState& state) {
  editor.code.set_state(state);
}

std::optional<brem_ui::TextReview> CobbleApp::text_review() const {
  if (session.tab != WorkspaceTab::Query) return std::nullopt;
  return editor.code.text_review();
}

bool CobbleApp::captures_input() const {
  // Off the Query tab the answer is false even while divider_drag holds a value.
  if (!on_query_tab_with_connections()) return false;
  return divider_drag || editor.code.captures_input();
}

}  // namespace cobble
