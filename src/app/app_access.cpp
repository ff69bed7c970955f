// The window's accessibility tree, rebuilt from the current state on every
// request. A node the user can act on carries the semantic id that
// perform_semantic_action knows; the toolkit appends the nodes of the child
// widgets (the divider, the resize menu) to the window's own children.
//
// Bounds: a node carries the rectangle its control was last painted in, the
// very rectangle pointer input hits, so that a screen reader's pointer review
// and a magnifier following focus land on what the user sees. A control that
// is not painted (a hidden navigator, the Query tab's tools on another tab, a
// remove button the pointer is not over) has none.
//
// Contents: bounds · the three shapes · the confirmation · the navigator ·
// the workspace.
#include <algorithm>
#include <functional>
#include <map>
#include <variant>

#include "app/cobble_app.hpp"
#include "app/status_line.hpp"
#include "session/result_summary.hpp"

namespace cobble {

namespace {

using brem_ui::AccessId;
using brem_ui::AccessNode;
using brem_ui::Role;

AccessNode node(Role role, std::string label) {
  AccessNode n;
  n.role = role;
  n.label = std::move(label);
  return n;
}

// A node known by its widget id alone.
AccessNode group(Role role, std::string label, std::string widget_id) {
  AccessNode n = node(role, std::move(label));
  n.id = AccessId{std::move(widget_id), std::nullopt};
  return n;
}

// A focusable node that takes semantic actions; its id names it both ways.
AccessNode control(Role role, std::string label, std::string semantic_id) {
  AccessNode n = node(role, std::move(label));
  n.id = AccessId{semantic_id, semantic_id};
  n.focusable = true;
  return n;
}

// --- bounds ---

// The part of `painted` inside `visible`; none when less than a pixel of it
// shows, which nothing can point at.
std::optional<brem_ui::Rect> shown(const brem_ui::Rect& painted, const brem_ui::Rect& visible) {
  const brem_ui::Rect r = painted.intersect(visible);
  if (r.width() < 1 || r.height() < 1) return std::nullopt;
  return r;
}

// The smallest rectangle holding every rectangle of `rects`; none for none.
std::optional<brem_ui::Rect> hull(const std::vector<brem_ui::Rect>& rects) {
  if (rects.empty()) return std::nullopt;
  brem_ui::Rect out = rects.front();
  for (const brem_ui::Rect& r : rects) {
    out = {std::min(out.x0, r.x0), std::min(out.y0, r.y0), std::max(out.x1, r.x1),
           std::max(out.y1, r.y1)};
  }
  return out;
}

// Where the row or button of connection `id` was last painted. By id: the
// list may have changed since that frame.
std::optional<brem_ui::Rect> painted_at(const std::vector<RowHit>& hits, const brem::Uuid& id,
                                        const brem_ui::Rect& visible) {
  for (const RowHit& hit : hits) {
    if (hit.id == id) return shown(hit.rect, visible);
  }
  return std::nullopt;
}

// Gives the schema and table nodes the rows the navigator last drew them in.
void place_schema_nodes(std::vector<AccessNode>& schemas, const SchemaTree& tree,
                        const brem_ui::Rect& visible) {
  std::map<std::string, brem_ui::Rect, std::less<>> drawn;  // semantic id → row
  const size_t end = std::min(tree.rows.size(), tree.scroll + tree.visible_rows());
  for (size_t i = tree.scroll; i < end; ++i) {
    const std::optional<brem_ui::Rect> r = tree.row_rect(i);
    if (!r) continue;
    if (const auto* s = std::get_if<TreeRow::Schema>(&tree.rows[i].v)) {
      drawn.emplace(schema_semantic_id(s->name), *r);
    } else if (const auto* t = std::get_if<TreeRow::Table>(&tree.rows[i].v)) {
      drawn.emplace(table_semantic_id(t->schema, t->table), *r);
    }
  }
  auto place = [&](AccessNode& n) {
    const std::string* id = n.semantic_id();
    if (!id) return;
    if (auto it = drawn.find(*id); it != drawn.end()) n.bounds = shown(it->second, visible);
  };
  for (AccessNode& schema : schemas) {
    place(schema);
    for (AccessNode& table : schema.children) place(table);
  }
}

}  // namespace

// --- the three shapes ---

std::optional<AccessNode> CobbleApp::accessibility() const {
  // An open form is the whole tree: nothing behind it can be reached.
  if (std::optional<AccessNode> form = connection_form.accessibility()) return form;
  // The empty state is all a window without connections shows.
  if (session.connections.empty()) return std::nullopt;

  AccessNode root = node(Role::Window, "Cobble");
  root.description = "Collaborative database connections and SQL workspace";
  root.bounds = bounds_rect;

  // Everything the navigator paints lies inside the part of it on screen.
  const std::optional<brem_ui::Rect> on_screen = shown(navigator_rect, bounds_rect);
  const brem_ui::Rect visible = on_screen.value_or(brem_ui::Rect{});
  AccessNode navigator = group(Role::Group, "Database navigator", "db.sidebar");
  navigator.bounds = on_screen;
  AccessNode connections = group(Role::List, "Connections", "db.connections");
  connections.children = connection_nodes(visible);
  std::vector<brem_ui::Rect> rows;
  for (const AccessNode& row : connections.children) {
    if (row.bounds) rows.push_back(*row.bounds);
  }
  connections.bounds = hull(rows);
  AccessNode add = control(Role::Button, "New connection", "db.new-connection");
  add.description = "Shortcut: Control N";
  add.bounds = shown(new_connection_rect, visible);
  AccessNode schema = group(Role::Tree, "Schema", "db.schema-tree");
  schema.children = schema_nodes(session);
  schema.bounds = shown(schema_tree.rect, visible);
  place_schema_nodes(schema.children, schema_tree, visible);
  // Moved in, not listed in braces: an initialiser list would copy every
  // connection's and table's node.
  navigator.children.reserve(3);
  navigator.children.push_back(std::move(connections));
  navigator.children.push_back(std::move(add));
  navigator.children.push_back(std::move(schema));

  root.children.push_back(std::move(navigator));
  root.children.push_back(workspace_node());
  if (shows_navigator_toggle()) {
    AccessNode toggle =
        control(Role::ToggleButton, "Toggle database navigator", "db.sidebar.toggle");
    toggle.bounds = shown(navigator_toggle_rect, bounds_rect);
    switch (navigator_override) {
      case NavigatorOverride::Open:
        toggle.checked = true;
        break;
      case NavigatorOverride::Closed:
        toggle.checked = false;
        break;
      case NavigatorOverride::None:
        toggle.checked = !is_narrow() && navigator_auto_open;
        break;
    }
    root.children.push_back(std::move(toggle));
  }
  if (pending_confirmation) root.children.push_back(confirmation_node());
  return root;
}

// --- the confirmation ---

AccessNode CobbleApp::confirmation_node() const {
  // An alert is announced as it appears, and the focus is on it, so a
  // statement never waits unheard for the next Control+Enter.
  AccessNode dialog = group(Role::AlertDialog, "Run destructive statement?", "db.confirmation");
  // The whole statement: only the painted box cuts it.
  dialog.description = *pending_confirmation;
  dialog.focusable = true;
  dialog.focused = true;
  dialog.bounds = shown(confirm_card_rect, bounds_rect);
  // In the painted order, and acting as the painted buttons do.
  AccessNode cancel = control(Role::Button, "Cancel", std::string(kConfirmCancelId));
  cancel.bounds = shown(confirm_cancel_rect, bounds_rect);
  AccessNode run = control(Role::Button, "Run", std::string(kConfirmRunId));
  run.bounds = shown(confirm_run_rect, bounds_rect);
  dialog.children = {std::move(cancel), std::move(run)};
  return dialog;
}

// --- the navigator ---

std::vector<AccessNode> CobbleApp::connection_nodes(const brem_ui::Rect& visible) const {
  std::vector<AccessNode> rows;
  const size_t n = session.connections.size();
  rows.reserve(n);
  const bool working = session.worker.pending() > 0;
  for (size_t i = 0; i < n; ++i) {
    const ConnectionConfig& c = session.connections[i];
    const std::string uuid = c.id.to_string();
    const bool active = i == session.active;

    AccessNode row = group(Role::ListItem, "", "db.connection-row:" + uuid);
    row.set_size = static_cast<uint32_t>(n);
    row.position_in_set = static_cast<uint32_t>(i + 1);
    row.bounds = painted_at(connection_row_hits, c.id, visible);

    // The row is the button: a press anywhere on it connects.
    AccessNode open = control(Role::Button, c.name, "db.connection:" + uuid);
    open.description = c.label();
    open.selected = active && session.connected;
    open.busy = active && working;
    open.bounds = row.bounds;
    row.children.push_back(std::move(open));
    // The built-in sample cannot be removed.
    if (!c.is_sample) {
      AccessNode remove = control(Role::Button, "Remove " + c.name, "db.connection.remove:" + uuid);
      remove.bounds = painted_at(remove_button_hits, c.id, visible);
      row.children.push_back(std::move(remove));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- the workspace ---

std::vector<AccessNode> CobbleApp::tab_nodes() const {
  struct Tab {
    WorkspaceTab tab;
    const char* label;
    const char* id;
  };
  const Tab tabs[] = {{WorkspaceTab::Query, "Query", "db.tab:query"},
                      {WorkspaceTab::Data, "Data", "db.tab:data"},
                      {WorkspaceTab::Structure, "Structure", "db.tab:structure"}};
  std::vector<AccessNode> out;
  for (const Tab& t : tabs) {
    AccessNode tab = control(Role::Tab, t.label, t.id);
    tab.selected = session.tab == t.tab;
    for (const TabHit& hit : tab_hits) {
      if (hit.tab == t.tab) tab.bounds = shown(hit.rect, bounds_rect);
    }
    out.push_back(std::move(tab));
  }
  return out;
}

AccessNode CobbleApp::workspace_node() const {
  const brem_ui::Rect& c = content_rect;
  AccessNode tabs = group(Role::TabList, "Workspace views", "db.tabs");
  tabs.children = tab_nodes();
  tabs.bounds = shown({c.x0, c.y0, c.x1, c.y0 + top_bar_height}, bounds_rect);

  const char* panel_label = session.tab == WorkspaceTab::Query  ? "Query"
                            : session.tab == WorkspaceTab::Data ? "Data"
                                                                : "Structure";
  AccessNode panel = group(Role::TabPanel, panel_label, "db.tab-panel");
  panel.bounds = shown({c.x0, c.y0 + top_bar_height, c.x1, c.y1}, bounds_rect);
  // The tools, the editor, the result and the status are painted on the
  // Query tab alone; elsewhere their rectangles are the Query tab's last.
  const bool painted = session.tab == WorkspaceTab::Query;
  auto on_query_tab = [&](const brem_ui::Rect& r) {
    return painted ? shown(r, bounds_rect) : std::nullopt;
  };

  AccessNode tools = group(Role::Toolbar, "Query tools", "db.query-toolbar");
  tools.bounds = on_query_tab(toolbar_rect);
  AccessNode run = control(Role::Button, "Run query", "db.query.run");
  run.description = "Shortcut: Control Enter";
  run.disabled = !session.connected || session.worker.pending() > 0;
  run.bounds = on_query_tab(run_button_rect);
  AccessNode snippets = control(Role::Button, "SQL snippets", "db.query.snippets");
  snippets.bounds = on_query_tab(snippets_button_rect);
  tools.children = {std::move(run), std::move(snippets)};
  panel.children.push_back(std::move(tools));

  // This node stands for the editor widget on every tab, so it carries the
  // editor's widget id; the editor child adds no node of its own.
  AccessNode sql = control(Role::MultilineTextInput, "SQL query", "db.editor.sql");
  sql.id->widget_id = *editor.widget_id();
  sql.value = editor.code.text();
  // The editor takes keys on the Query tab only; a pending confirmation
  // holds the focus in front of it.
  sql.focused = is_focused() && !pending_confirmation;
  sql.multiline = true;
  sql.bounds = on_query_tab(editor_rect);
  panel.children.push_back(std::move(sql));

  if (session.result) {
    AccessNode results = group(Role::Table, "Query results", "db.query-results");
    results.value = summary(*session.result);
    results.bounds = on_query_tab(results_rect);
    panel.children.push_back(std::move(results));
  }

  // The status line is painted in the band above the result.
  AccessNode status = group(Role::Status, status_line(), "db.status");
  // The line says only "error"; the message itself, which the header may
  // have had to cut, is read here whole.
  if (session.status.kind == SessionStatus::Error)
    status.description = results_status_text(session);
  status.live = brem_ui::Live::Polite;
  status.bounds = on_query_tab(results_header_rect);
  panel.children.push_back(std::move(status));

  AccessNode workspace = group(Role::Group, "Database workspace", "db.workspace");
  workspace.bounds = shown(c, bounds_rect);
  workspace.children = {std::move(tabs), std::move(panel)};
  return workspace;
}

}  // namespace cobble
