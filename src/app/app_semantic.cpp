// Semantic actions: assistive technology, automation and keyboard navigation
// act on the window by the ids its accessibility nodes carry. Each id gives
// the same result as the pointer or key that does the same thing, without
// any geometry; every refusal (an unknown id, an unaccepted kind, a name or
// connection that is gone) answers false and changes nothing.
//
// Contents: the form-open rule · ids with an argument (connections, schemas,
// tables) · the fixed ids (the confirmation's buttons among them).
#include <algorithm>
#include <initializer_list>

#include "app/cobble_app.hpp"
#include "doc/editor_text.hpp"
#include "session/catalog_lookup.hpp"

namespace cobble {

namespace {

using brem_ui::ActionKind;
using brem_ui::SemanticAction;

constexpr std::string_view kConnectionFamily = "db.connection";
constexpr std::string_view kRemoveConnectionPrefix = "db.connection.remove:";
constexpr std::string_view kConnectionPrefix = "db.connection:";

// Whether `action` is one of the unit kinds `accepted`.
bool accepts(const SemanticAction& action, std::initializer_list<ActionKind> accepted) {
  const std::optional<ActionKind> kind = action.kind();
  return kind && std::find(accepted.begin(), accepted.end(), *kind) != accepted.end();
}

// The text after `prefix` when `id` begins with it.
std::optional<std::string_view> argument(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  return id.substr(prefix.size());
}

}  // namespace

bool CobbleApp::perform_semantic_action(std::string_view id, const SemanticAction& action,
                                        docstore::Document& document) {
  if (connection_form.is_open) {
    // The rest of the window is out of reach behind the form.
    if (!id.starts_with(kModalIdPrefix)) return false;
    if (std::optional<ConnectionConfig> record =
            connection_form.perform_semantic_action(id, action)) {
      add_connection(std::move(*record), brem_ui::ActionContext::from(document, "connection-form"));
    }
    return true;
  }
  if (id.starts_with(kConnectionFamily) || id.starts_with(kSchemaIdPrefix) ||
      id.starts_with(kTableIdPrefix)) {
    return perform_argument_action(id, action, document);
  }
  return perform_control_action(id, action, document);
}

// --- ids with an argument ---

bool CobbleApp::perform_argument_action(std::string_view id, const SemanticAction& action,
                                        docstore::Document& document) {
  if (auto text = argument(id, kRemoveConnectionPrefix);
      text && accepts(action, {ActionKind::Activate})) {
    if (std::optional<brem::Uuid> uuid = brem::Uuid::parse(*text)) {
      for (size_t i = 0; i < session.connections.size(); ++i) {
        if (session.connections[i].id == *uuid) {
          remove_connection(i, brem_ui::ActionContext::from(document, "semantic"));
          return true;
        }
      }
      return false;
    }
  }
  if (auto text = argument(id, kConnectionPrefix);
      text && accepts(action, {ActionKind::Activate, ActionKind::Focus})) {
    // Parsed, not compared: any case and form of the id names the connection.
    if (std::optional<brem::Uuid> uuid = brem::Uuid::parse(*text)) {
      return !perform_operation(CobbleOperation::Connect{uuid->to_string()});
    }
  }
  if (auto name = argument(id, kSchemaIdPrefix); name && accepts(action, {ActionKind::Activate})) {
    const bool known = std::any_of(session.catalog.begin(), session.catalog.end(),
                                   [&](const SchemaInfo& s) { return s.name == *name; });
    if (!known) return false;
    schema_tree.toggle_schema(std::string(*name));
    return true;
  }
  if (auto pair = argument(id, kTableIdPrefix);
      pair && accepts(action, {ActionKind::Activate, ActionKind::Focus})) {
    const size_t nul = pair->find('\0');
    if (nul == std::string_view::npos) return false;
    const std::string_view schema = pair->substr(0, nul);
    const std::string_view table = pair->substr(nul + 1);
    if (find_table(session.catalog, schema, table) == nullptr) return false;
    choose_table(session, schema_tree, {std::string(schema), std::string(table)});
    // A narrow window's navigator covers the content it has just chosen.
    if (is_narrow()) {
      navigator_override = NavigatorOverride::Closed;
      layout();
    }
    return true;
  }
  return false;
}

// --- the fixed ids ---

bool CobbleApp::perform_control_action(std::string_view id, const SemanticAction& action,
                                       docstore::Document& document) {
  if (id == "db.new-connection") {
    if (!accepts(action, {ActionKind::Activate, ActionKind::Focus})) return false;
    connection_form.open();
    return true;
  }
  if (id == "db.sidebar.toggle") {
    if (!accepts(action, {ActionKind::Activate, ActionKind::Toggle})) return false;
    toggle_navigator(is_narrow());
    return true;
  }
  if (id == "db.query.run") {
    if (!accepts(action, {ActionKind::Activate})) return false;
    request_run();
    return true;
  }
  if (id == kConfirmRunId || id == kConfirmCancelId) {
    // Only while the dialog shows, on any tab, as its painted buttons.
    if (!accepts(action, {ActionKind::Activate}) || !pending_confirmation) return false;
    if (id == kConfirmRunId) {
      run_pending_confirmation();
    } else {
      pending_confirmation.reset();
    }
    return true;
  }
  if (id == "db.query.snippets") {
    if (!accepts(action, {ActionKind::Activate})) return false;
    snippets_open = !snippets_open;
    return true;
  }
  if (id == "db.editor.sql") {
    if (const std::string* text = action.value()) {
      write_editor_sql(document, *text);
      // Bound here too: a value may arrive before the first synchronisation.
      editor.code.bind_text(editor_sql_text(document));
      editor.code.pull(document);
      return true;
    }
    if (!accepts(action, {ActionKind::Activate, ActionKind::Focus})) return false;
    editor.set_focused(true);
    return true;
  }
  struct TabId {
    std::string_view id;
    WorkspaceTab tab;
  };
  for (const TabId& t :
       {TabId{"db.tab:query", WorkspaceTab::Query}, TabId{"db.tab:data", WorkspaceTab::Data},
        TabId{"db.tab:structure", WorkspaceTab::Structure}}) {
    if (id != t.id) continue;
    if (!accepts(action, {ActionKind::Activate})) return false;
    set_tab(t.tab);
    return true;
  }
  return false;
}

}  // namespace cobble
