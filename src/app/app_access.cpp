// The window's accessibility tree, rebuilt from the current state on every
// request. A node the user can act on carries the semantic id that
// perform_semantic_action knows; the toolkit appends the nodes of the child
// widgets (the divider, the resize menu) to the window's own children.
//
// Contents: the three shapes · the navigator · the workspace.
#include "app/cobble_app.hpp"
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

  AccessNode navigator = group(Role::Group, "Database navigator", "db.sidebar");
  AccessNode connections = group(Role::List, "Connections", "db.connections");
  connections.children = connection_nodes();
  AccessNode add = control(Role::Button, "New connection", "db.new-connection");
  add.description = "Shortcut: Control N";
  AccessNode schema = group(Role::Tree, "Schema", "db.schema-tree");
  schema.children = schema_nodes(session);
  navigator.children = {std::move(connections), std::move(add), std::move(schema)};

  root.children.push_back(std::move(navigator));
  root.children.push_back(workspace_node());
  if (shows_navigator_toggle()) {
    AccessNode toggle =
        control(Role::ToggleButton, "Toggle database navigator", "db.sidebar.toggle");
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
  return root;
}

// --- the navigator ---

std::vector<AccessNode> CobbleApp::connection_nodes() const {
  std::vector<AccessNode> rows;
  const size_t n = session.connections.size();
  const bool working = session.worker.pending() > 0;
  for (size_t i = 0; i < n; ++i) {
    const ConnectionConfig& c = session.connections[i];
    const std::string uuid = c.id.to_string();
    const bool active = i == session.active;

    AccessNode row = group(Role::ListItem, "", "db.connection-row:" + uuid);
    row.set_size = static_cast<uint32_t>(n);
    row.position_in_set = static_cast<uint32_t>(i + 1);

    AccessNode open = control(Role::Button, c.name, "db.connection:" + uuid);
    open.description = c.label();
    open.selected = active && session.connected;
    open.busy = active && working;
    row.children.push_back(std::move(open));
    // The built-in sample cannot be removed.
    if (!c.is_sample) {
      row.children.push_back(
          control(Role::Button, "Remove " + c.name, "db.connection.remove:" + uuid));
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
    out.push_back(std::move(tab));
  }
  return out;
}

AccessNode CobbleApp::workspace_node() const {
  AccessNode tabs = group(Role::TabList, "Workspace views", "db.tabs");
  tabs.children = tab_nodes();

  const char* panel_label = session.tab == WorkspaceTab::Query  ? "Query"
                            : session.tab == WorkspaceTab::Data ? "Data"
                                                                : "Structure";
  AccessNode panel = group(Role::TabPanel, panel_label, "db.tab-panel");

  AccessNode tools = group(Role::Toolbar, "Query tools", "db.query-toolbar");
  AccessNode run = control(Role::Button, "Run query", "db.query.run");
  run.description = "Shortcut: Control Enter";
  run.disabled = !session.connected || session.worker.pending() > 0;
  tools.children = {std::move(run), control(Role::Button, "SQL snippets", "db.query.snippets")};
  panel.children.push_back(std::move(tools));

  // This node stands for the editor widget on every tab, so it carries the
  // editor's widget id; the editor child adds no node of its own.
  AccessNode sql = control(Role::MultilineTextInput, "SQL query", "db.editor.sql");
  sql.id->widget_id = *editor.widget_id();
  sql.value = editor.code.text();
  // The editor takes keys on the Query tab only.
  sql.focused = is_focused();
  sql.multiline = true;
  panel.children.push_back(std::move(sql));

  if (session.result) {
    AccessNode results = group(Role::Table, "Query results", "db.query-results");
    results.value = summary(*session.result);
    panel.children.push_back(std::move(results));
  }

  AccessNode status = group(Role::Status, status_line(), "db.status");
  status.live = brem_ui::Live::Polite;
  panel.children.push_back(std::move(status));

  AccessNode workspace = group(Role::Group, "Database workspace", "db.workspace");
  workspace.children = {std::move(tabs), std::move(panel)};
  return workspace;
}

}  // namespace cobble
