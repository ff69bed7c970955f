// The window's accessibility tree as the automation script's "a11y" and
// "find" steps print it: the demo workspace against a fixture of the nodes
// that matter, the three shapes, the states that follow the session, and the
// bounds that follow the painting.
#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "brem_ui/automation/script.hpp"
#include "brem_ui/core/access_json.hpp"
#include "session/result_summary.hpp"
#include "support/app_fixture.hpp"

namespace brem_ui {
// Rectangles as test failures print them.
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "[" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "]";
}
}  // namespace brem_ui

namespace cobble {
namespace {

using namespace testing_support;
using Json = nlohmann::json;
using brem_ui::ActionKind;
using brem_ui::SemanticAction;

// Runs one script step and answers its output line, {"ok": false, …} when it failed.
Json step(brem_ui::headless::Driver& d, const Json& line) {
  // The step goes in as one line: dump() escapes any newline inside a string, and the "\n" added
  // here ends it. What the script prints is caught in `out` instead of reaching the test's own
  // output.
  std::ostringstream out;
  std::string error;
  brem_ui::script::run(d, line.dump() + "\n", out, brem_ui::script::default_registry(), &error);
  // Parsing with exceptions off turns empty or broken output into a discarded value, which is no
  // object, so the check below fails and prints the step and the script's error in place of a bare
  // parse exception.
  const Json result = Json::parse(out.str(), nullptr, false);
  EXPECT_TRUE(result.is_object()) << line << " " << error << out.str();
  return result;
}

Json tree(brem_ui::headless::Driver& d) {
  // The braces build {"a11y": {}}, a step with no options. A window without a tree still answers
  // ok and gives a null here, which is how ThreeShapes recognises the empty workspace.
  const Json result = step(d, {{"a11y", Json::object()}});
  EXPECT_EQ(result.value("ok", false), true) << result;
  return result.value("tree", Json());
}

// The node with that id; null, and the test fails, when there is none.
Json find(brem_ui::headless::Driver& d, const std::string& id) {
  // The id may be either name a node carries: the editor is found both as "sql-editor" and as
  // "db.editor.sql".
  const Json result = step(d, {{"find", id}});
  EXPECT_EQ(result.value("ok", false), true) << result;
  return result.value("node", Json());
}

bool has_node(brem_ui::headless::Driver& d, const std::string& id) {
  // A failed step is an answer here, not a test failure: `step` asks only for a readable line, and
  // a result without "ok" counts as no node.
  return step(d, {{"find", id}}).value("ok", false);
}

// The node as the "find" step prints it, read between frames: a script
// settles before its first step, so it never sees a slide half-way.
Json find_now(brem_ui::headless::Driver& d, const std::string& id) {
  // Asks the driver directly, with no script run and so no settling. An absent node gives null and
  // does not fail the test by itself.
  const std::optional<brem_ui::AccessNode> n = d.find(id);
  return n ? Json(brem_ui::access_to_json(*n)) : Json();
}

// Two frames of the navigator's slide, 16 ms apart.
void slide(brem_ui::headless::Driver& d) {
  // Callers assert right afterwards that navigator_reveal lies strictly between 0 and 1, so the
  // frames must be enough to start the slide and too few to finish it.
  for (int i = 0; i < 2; ++i) {
    d.advance(std::chrono::milliseconds(16));
    d.frame();
  }
}

// Every member `want` names must equal the node's; "children", when named,
// must match the node's children one for one, in order.
void expect_matches(const Json& want, const Json& got, const std::string& path) {
  // The match goes one way: members the node has and `want` does not name are ignored. A member
  // the node lacks reads as null, so "semantic_id": null in the fixture holds both for a null and
  // for an absent one.
  for (const auto& [key, value] : want.items()) {
    if (key == "children") continue;
    EXPECT_EQ(got.value(key, Json()), value) << path << " ." << key;
  }
  // Without "children" in `want` the subtree is not looked at; an empty array would instead demand
  // that the node has none.
  if (!want.contains("children")) return;
  const Json& kids = got.value("children", Json::array());
  // The sizes must agree before the loop indexes both arrays by the same `i`. The assertion leaves
  // only this call, so siblings further up are still compared.
  ASSERT_EQ(kids.size(), want["children"].size()) << path << " children";
  for (size_t i = 0; i < kids.size(); ++i) {
    const Json& w = want["children"][i];
    // A list item of the connections has a null label, so its role stands in for it in the failure
    // path, as in /"Connections"/"list-item".
    const Json& label = kids[i]["label"];
    expect_matches(w, kids[i], path + "/" + (label.is_string() ? label : kids[i]["role"]).dump());
  }
}

// Calls `visit` with every node under `node` (not `node` itself) and its path.
void walk(const Json& node, const std::string& path,
          const std::function<void(const Json&, const std::string&)>& visit) {
  // Parents are visited before their children and siblings in order, which gives focused_ids its
  // tree order. Since `node` itself is skipped, a state on the root is not seen by callers.
  for (const Json& child : node.value("children", Json::array())) {
    const std::string p = path + "/" + child["label"].dump();
    visit(child, p);
    walk(child, p, visit);
  }
}

// The demo workspace at 1280 × 800 as it starts. "$…" names stand for what
// the run chose: the connections' ids, the default query and its summary.
constexpr const char* kDemoTree = R"json({
  "role": "window", "label": "Cobble",
  "description": "Collaborative database connections and SQL workspace",
  "bounds": [0, 0, 1280, 800],
  "children": [
    {"role": "group", "label": "Database navigator", "id": "db.sidebar", "semantic_id": null,
     "children": [
      {"role": "list", "label": "Connections", "id": "db.connections", "children": [
        {"role": "list-item", "label": null, "semantic_id": null, "set_size": 3, "pos_in_set": 1,
         "children": [
          {"role": "button", "label": "Sample · chinook", "description": "in-memory",
           "semantic_id": "db.connection:$sample", "states": ["focusable", "selected"]}]},
        {"role": "list-item", "set_size": 3, "pos_in_set": 2, "children": [
          {"role": "button", "label": "Analytics · prod",
           "description": "analytics-db.prod.example:5432/analytics",
           "semantic_id": "db.connection:$analytics", "states": ["focusable"]},
          {"role": "button", "label": "Remove Analytics · prod",
           "semantic_id": "db.connection.remove:$analytics", "states": ["focusable"]}]},
        {"role": "list-item", "set_size": 3, "pos_in_set": 3, "children": [
          {"role": "button", "label": "Shop · staging",
           "description": "shop-db.staging.example:3306/shop",
           "semantic_id": "db.connection:$shop", "states": ["focusable"]},
          {"role": "button", "label": "Remove Shop · staging",
           "semantic_id": "db.connection.remove:$shop"}]}]},
      {"role": "button", "label": "New connection", "description": "Shortcut: Control N",
       "semantic_id": "db.new-connection", "states": ["focusable"]},
      {"role": "tree", "label": "Schema", "id": "db.schema-tree", "children": [
        {"role": "tree-item", "label": "main", "semantic_id": "db.schema:main", "expanded": true,
         "children": [
          {"label": "track_catalog", "description": "View", "states": ["focusable"]},
          {"role": "tree-item", "label": "albums", "description": "Table",
           "semantic_id": "db.table:main\u0000albums", "states": ["focusable", "selected"]},
          {"label": "artists", "description": "Table", "states": ["focusable"]},
          {"label": "customers", "description": "Table", "states": ["focusable"]},
          {"label": "genres", "description": "Table", "states": ["focusable"]},
          {"label": "invoices", "description": "Table", "states": ["focusable"]},
          {"label": "tracks", "description": "Table", "states": ["focusable"]}]}]}]},
    {"role": "group", "label": "Database workspace", "id": "db.workspace", "children": [
      {"role": "tab-list", "label": "Workspace views", "id": "db.tabs", "children": [
        {"role": "tab", "label": "Query", "semantic_id": "db.tab:query",
         "states": ["focusable", "selected"]},
        {"role": "tab", "label": "Data", "semantic_id": "db.tab:data", "states": ["focusable"]},
        {"role": "tab", "label": "Structure", "semantic_id": "db.tab:structure",
         "states": ["focusable"]}]},
      {"role": "tab-panel", "label": "Query", "id": "db.tab-panel", "children": [
        {"role": "toolbar", "label": "Query tools", "id": "db.query-toolbar", "children": [
          {"role": "button", "label": "Run query", "description": "Shortcut: Control Enter",
           "semantic_id": "db.query.run", "states": ["focusable"]},
          {"role": "button", "label": "SQL snippets", "semantic_id": "db.query.snippets",
           "states": ["focusable"]}]},
        {"role": "multi-line-text-input", "label": "SQL query", "id": "sql-editor",
         "semantic_id": "db.editor.sql", "value": "$default_query",
         "states": ["focusable", "focused", "multiline"]},
        {"role": "table", "label": "Query results", "id": "db.query-results",
         "value": "$summary", "semantic_id": null},
        {"role": "status", "label": "SQLite$sep Sample · chinook$sep 7 tables$sep $summary",
         "id": "db.status", "value": null, "live": "polite", "states": []}]}]},
    {"role": "splitter", "label": "Query editor height", "id": "db.query-divider",
     "semantic_id": null}]
})json";

// Adds nothing of its own to the fixture; each test launches its own window, and those that need
// several shapes launch one per case.
class Access : public CleanEnvironment {};

TEST_F(Access, TheDemoWorkspaceTree) {
  auto d = launch();
  d->settle();
  CobbleApp& app = app_of(*d);
  // Startup runs a query, and settling must have brought its result in: the summary below is made
  // from it.
  ASSERT_TRUE(app.session.result);
  // A text as it stands between the quotes of a JSON string.
  auto escaped = [](std::string_view text) {
    // Dumping adds the outer quotes along with the escapes, and substr drops the quotes again: a"b
    // becomes "a\"b" and then a\"b. Put in raw, a quote or a newline in the SQL would break the
    // fixture's JSON.
    const std::string quoted = Json(std::string(text)).dump();
    return quoted.substr(1, quoted.size() - 2);
  };
  // The names are filled in before the text is parsed, so each value must already be valid inside
  // a JSON string. The key "$sep " takes the blank after it along: "SQLite$sep Sample" becomes
  // SQLite, the separator, Sample, with no extra space.
  const Json want =
      Json::parse(fill(kDemoTree, {{"$sample", app.session.connections[0].id.to_string()},
                                   {"$analytics", app.session.connections[1].id.to_string()},
                                   {"$shop", app.session.connections[2].id.to_string()},
                                   {"$default_query", escaped(kDefaultQuery)},
                                   {"$summary", escaped(summary(*app.session.result))},
                                   {"$sep ", escaped(kSeparator)}}));
  const Json got = tree(*d);
  expect_matches(want, got, "");

  // Focus shows only where stated.
  size_t focused = 0;
  // The fixture compares states only on the nodes where it names them, so a stray focus on a group
  // or the toolbar would pass it. Counting over the whole tree catches that.
  walk(got, "", [&](const Json& n, const std::string&) {
    const Json& states = n["states"];
    if (std::find(states.begin(), states.end(), "focused") != states.end()) ++focused;
  });
  EXPECT_EQ(focused, 1u) << "the editor alone";
  EXPECT_EQ(find(*d, "sql-editor")["label"], "SQL query") << "one node for the editor";
}

// The bounds of the node with that id, as the tree gives them.
std::optional<brem_ui::Rect> bounds_of(brem_ui::headless::Driver& d, std::string_view id) {
  // Reads through the driver and not through a script step, so nothing settles in between and the
  // bounds belong to the state the test has just set up. An unknown id fails the test, which keeps
  // "no such node" apart from "a node without bounds", both of which return nullopt.
  const std::optional<brem_ui::AccessNode> n = d.find(id);
  EXPECT_TRUE(n) << id;
  return n ? n->bounds : std::nullopt;
}

// Every node with bounds lies inside the window and inside its parent's bounds.
void expect_nested(const brem_ui::AccessNode& n, const brem_ui::Rect& outer,
                   const std::string& path) {
  for (const brem_ui::AccessNode& c : n.children) {
    const std::string p = path + "/" + (c.label.empty() ? c.id ? c.id->widget_id : "" : c.label);
    // A node without bounds hands its children the rectangle it was given, so they are still held
    // to the nearest ancestor that has one.
    brem_ui::Rect inner = outer;
    if (c.bounds) {
      EXPECT_FALSE(c.bounds->is_empty()) << p;
      // Cutting a rectangle to `outer` leaves it unchanged exactly when it lies wholly inside.
      EXPECT_EQ(c.bounds->intersect(outer), *c.bounds) << p << " leaves its parent";
      // A tree item's rectangle is its own row; its children's rows lie below it.
      if (c.role != brem_ui::Role::TreeItem) inner = *c.bounds;
    }
    expect_nested(c, inner, p);
  }
}

TEST_F(Access, BoundsAreTheRectanglesTheControlsWerePaintedIn) {
  auto d = launch();
  d->settle();
  CobbleApp& app = app_of(*d);
  // The remove button is painted on the row under the pointer only.
  app.hovered_connection = 1;
  // The hover was written straight into the app, so a frame has to be painted before the remove
  // button has a rectangle to compare.
  d->frame();
  // These counts guard the fixed indices used in the table below. One remove button for three
  // connections is the hover's doing: it belongs to row 1, Analytics, so Shop's is expected to
  // have no bounds.
  ASSERT_EQ(app.connection_row_hits.size(), 3u);
  ASSERT_EQ(app.remove_button_hits.size(), 1u);
  ASSERT_EQ(app.tab_hits.size(), 3u);
  const std::string sample = app.session.connections[0].id.to_string();
  const std::string analytics = app.session.connections[1].id.to_string();
  const std::string shop = app.session.connections[2].id.to_string();
  // Row 0 is the schema "main", row 1 the view track_catalog and row 2 the table albums. The table
  // below relies on that order when it takes row_rect(0) and row_rect(2).
  ASSERT_TRUE(std::holds_alternative<TreeRow::Table>(app.schema_tree.rows.at(2).v));

  // An empty `rect` means the node must be in the tree and have no bounds.
  struct Want {
    std::string id;
    std::optional<brem_ui::Rect> rect;
  };
  const Want wants[] = {
      {"db.sidebar", app.navigator_rect},
      {"db.connection-row:" + sample, app.connection_row_hits[0].rect},
      {"db.connection:" + sample, app.connection_row_hits[0].rect},
      {"db.connection:" + analytics, app.connection_row_hits[1].rect},
      {"db.connection.remove:" + analytics, app.remove_button_hits[0].rect},
      {"db.connection.remove:" + shop, std::nullopt},
      {"db.new-connection", app.new_connection_rect},
      {"db.schema-tree", app.schema_tree.rect},
      {"db.schema:main", app.schema_tree.row_rect(0)},
      {table_semantic_id("main", "albums"), app.schema_tree.row_rect(2)},
      {"db.workspace", app.content_rect},
      {"db.tab:query", app.tab_hits[0].rect},
      {"db.tab:structure", app.tab_hits[2].rect},
      {"db.query-toolbar", app.toolbar_rect},
      {"db.query.run", app.run_button_rect},
      {"db.query.snippets", app.snippets_button_rect},
      {"db.editor.sql", app.editor_rect},
      {"db.query-results", app.results_rect},
      {"db.status", app.results_header_rect},
      {"db.query-divider", app.divider_rect},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.id);
    EXPECT_EQ(bounds_of(*d, w.id), w.rect);
  }
  // The table covers chosen nodes; this pass holds the rest of the tree to the nesting rule,
  // starting from the window's own rectangle.
  const std::optional<brem_ui::AccessNode> root = d->access_tree();
  ASSERT_TRUE(root && root->bounds);
  expect_nested(*root, *root->bounds, "");
}

TEST_F(Access, ControlsNotPaintedHaveNoBounds) {
  {
    SCOPED_TRACE("the Query tab's controls on the Data tab");
    auto d = launch();
    d->settle();
    ASSERT_TRUE(d->semantic("db.tab:data", SemanticAction::of(ActionKind::Activate)));
    d->settle();
    // The nodes themselves must still be there, as bounds_of fails on an absent one; only their
    // rectangles go, although the Query tab had painted them a moment before.
    for (const char* id : {"db.query-toolbar", "db.query.run", "db.query.snippets", "db.editor.sql",
                           "db.query-results", "db.status"}) {
      EXPECT_FALSE(bounds_of(*d, id)) << id;
    }
    // What is painted on this tab keeps its bounds, so a tree that lost them all would not pass.
    EXPECT_TRUE(bounds_of(*d, "db.tab:data"));
    EXPECT_TRUE(bounds_of(*d, "db.tab-panel"));
  }
  // The two widths reach the closed state differently: at 1280 the navigator starts open and has
  // to be toggled shut, at 700 it starts closed.
  for (double width : {1280.0, 700.0}) {
    SCOPED_TRACE(testing::Message() << "a closed navigator, " << width << " px wide");
    auto d = launch({.width = width});
    d->settle();
    CobbleApp& app = app_of(*d);
    if (width > 1000) {
      ASSERT_TRUE(d->semantic("db.sidebar.toggle", SemanticAction::of(ActionKind::Activate)));
      d->settle();
    }
    // The slide must be completely over; the checks below are about a navigator of which nothing
    // is painted.
    ASSERT_EQ(app.navigator_reveal, 0.0);
    const std::string sample = "db.connection:" + app.session.connections[0].id.to_string();
    for (const std::string& id : {std::string("db.sidebar"), std::string("db.connections"), sample,
                                  std::string("db.new-connection"), std::string("db.schema-tree"),
                                  std::string("db.schema:main")}) {
      EXPECT_FALSE(bounds_of(*d, id)) << id << ": the hits of an earlier frame";
    }
    // The toggle is the one control of the navigator still painted while it is closed, so it must
    // point at its current rectangle.
    EXPECT_EQ(bounds_of(*d, "db.sidebar.toggle"), app.navigator_toggle_rect);

    // Opened over a narrow window, it is where it is painted, on screen.
    if (width > 1000) continue;
    ASSERT_TRUE(d->semantic("db.sidebar.toggle", SemanticAction::of(ActionKind::Activate)));
    d->settle();
    ASSERT_EQ(app.navigator_reveal, 1.0);
    EXPECT_EQ(bounds_of(*d, "db.sidebar"), app.navigator_rect);
    EXPECT_EQ(bounds_of(*d, sample), app.connection_row_hits.at(0).rect);
  }
}

TEST_F(Access, ThreeShapes) {
  // `args` and `open_form` choose the starting state, `root_role` the tree expected from it. The
  // form gives the same dialog root with and without connections behind it.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool open_form;
    const char* root_role;  // null: no tree
  };
  const Case cases[] = {
      {"the demo workspace", {}, false, "window"},
      {"the form open over connections", {}, true, "dialog"},
      {"no connection", {"--empty"}, false, nullptr},
      {"the form open without connections", {"--empty"}, true, "dialog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = launch({.args = c.args});
    d->settle();
    if (c.open_form) {
      // A semantic step that names no "action" presses the control, which here opens the form.
      ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.new-connection"}}}})["handled"]);
      step(*d,
           {{"semantic",
             {{"id", "db.modal.field:password"}, {"action", "set_value"}, {"value", "s3cret"}}}});
    }
    const Json root = tree(*d);
    // With no connection and no form the step succeeds and the tree is null, so there is nothing
    // further to look at.
    if (!c.root_role) {
      EXPECT_TRUE(root.is_null()) << root;
      continue;
    }
    ASSERT_TRUE(root.is_object()) << root;
    EXPECT_EQ(root["role"], c.root_role);
    if (!c.open_form) continue;
    EXPECT_EQ(root["label"], "New database connection");
    // Searches the whole printed tree, so the text may not turn up in a label or a description any
    // more than in the field's value.
    EXPECT_EQ(root.dump().find("s3cret"), std::string::npos) << "the password shows";
    // This is the field set above as "db.modal.field:password", now looked up by its widget id.
    const Json password = find(*d, "db_connection_password");
    EXPECT_TRUE(password["value"].is_null());
    const Json& states = password["states"];
    EXPECT_NE(std::find(states.begin(), states.end(), "protected"), states.end()) << password;
    EXPECT_TRUE(find(*d, "db.modal.save").is_object());
    // The form replaces the window's tree instead of being added to it, so the controls behind it
    // cannot be found at all.
    EXPECT_FALSE(has_node(*d, "db.query.run")) << "the window shows through";
  }
}

TEST_F(Access, EveryTabPanelHoldsTheQueryToolsEditorResultAndStatus) {
  for (const char* tab : {"data", "structure"}) {
    SCOPED_TRACE(tab);
    auto d = launch();
    d->settle();
    ASSERT_TRUE(step(*d, {{"semantic", {{"id", std::string("db.tab:") + tab}}}})["handled"]);
    const Json root = tree(*d);
    // The Query tab's root has three children: navigator, workspace and splitter. On the other
    // tabs the splitter goes and two remain.
    ASSERT_EQ(root["children"].size(), 2u) << "the divider is the Query tab's alone";
    const Json panel = find(*d, "db.tab-panel");
    EXPECT_EQ(panel["label"], tab == std::string("data") ? "Data" : "Structure");
    std::vector<std::string> roles;
    for (const Json& c : panel["children"]) roles.push_back(c["role"]);
    EXPECT_EQ(roles,
              (std::vector<std::string>{"toolbar", "multi-line-text-input", "table", "status"}));
    // The arrays are compared whole, so this also shows that "selected" has left the Query tab,
    // and the check on the editor below that "focused" has left it.
    const Json query = find(*d, "db.tab:query");
    EXPECT_EQ(query["states"], Json::array({"focusable"}));
    const Json editor = find(*d, "db.editor.sql");
    EXPECT_EQ(editor["value"], std::string(kDefaultQuery));
    EXPECT_EQ(editor["states"], Json::array({"focusable", "multiline"}))
        << "the hidden editor takes no keys";
  }
}

TEST_F(Access, AStatementInFlightMarksItsConnectionBusyAndRunDisabled) {
  auto d = launch();
  d->settle();
  CobbleApp& app = app_of(*d);
  const std::string sample = "db.connection:" + app.session.connections[0].id.to_string();
  // Replies are taken only when a frame synchronises, so the statement is
  // still in flight here whatever the machine's speed.
  ASSERT_TRUE(d->semantic("db.query.run", SemanticAction::of(ActionKind::Activate)));
  // The action sends its request without painting a frame. pending() counts requests whose reply
  // has not been taken, so it stays above zero until a frame takes the reply.
  ASSERT_GT(app.session.worker.pending(), 0u);
  // The tree must come from the driver: a script step settles first, which would take the reply
  // and end the busy state.
  const std::optional<brem_ui::AccessNode> during = d->access_tree();
  ASSERT_TRUE(during);
  EXPECT_TRUE(during->find("db.query.run")->disabled);
  EXPECT_TRUE(during->find(sample)->busy);
  EXPECT_TRUE(during->find(sample)->selected);

  // Settling paints frames until the reply is in; Run must then be enabled and the connection no
  // longer busy, yet still selected.
  d->settle();
  EXPECT_EQ(find(*d, "db.query.run")["states"], Json::array({"focusable"}));
  EXPECT_EQ(find(*d, sample)["states"], Json::array({"focusable", "selected"}));

  // Not connected: nothing to run, no connection selected.
  app.session.forget_connection_state();
  // Run keeps "focusable" beside "disabled", so it stays in the tree as a control that can be
  // reached but not used. The schema tree likewise stays, with no children, while the results node
  // disappears.
  EXPECT_EQ(find(*d, "db.query.run")["states"], Json::array({"focusable", "disabled"}));
  EXPECT_EQ(find(*d, sample)["states"], Json::array({"focusable"}));
  EXPECT_EQ(find(*d, "db.schema-tree")["children"], Json::array());
  EXPECT_FALSE(has_node(*d, "db.query-results")) << "no result, no node";
}

// The ids of the nodes that report the focus, in tree order.
std::vector<std::string> focused_ids(const Json& tree) {
  std::vector<std::string> out;
  // The walk skips the root, so the list covers the nodes below it.
  walk(tree, "", [&](const Json& n, const std::string&) {
    const Json& states = n["states"];
    if (std::find(states.begin(), states.end(), "focused") != states.end()) {
      out.push_back(n.value("id", ""));
    }
  });
  return out;
}

TEST_F(Access, AParkedStatementIsAnAlertThatHoldsTheFocus) {
  auto d = launch();
  d->settle();
  CobbleApp& app = app_of(*d);
  EXPECT_FALSE(has_node(*d, "db.confirmation"));
  // Parked from the divider's focus: the dialog takes it from both.
  app.divider.focused = true;
  // The 300 digits make the statement longer than the card can show. The alert's description must
  // carry the full text, so that a listener hears what would really run.
  const std::string sql = std::string("DELETE FROM tracks WHERE track_id IN (") +
                          std::string(300, '1') + ") -- the whole text, not the painted cut";
  ASSERT_TRUE(
      step(*d, {{"semantic", {{"id", "db.editor.sql"}, {"action", "set_value"}, {"value", sql}}}})
          .value("handled", false));
  // The step is handled, yet a DELETE is not sent: the text is kept in pending_confirmation until
  // the alert is answered.
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.query.run"}}}})["handled"]);
  ASSERT_EQ(app.pending_confirmation, sql);

  const Json alert = find(*d, "db.confirmation");
  EXPECT_EQ(alert["role"], "alert-dialog");
  EXPECT_EQ(alert["label"], "Run destructive statement?");
  EXPECT_EQ(alert["description"], sql);
  EXPECT_EQ(alert["states"], Json::array({"focusable", "focused"}));
  // The count is asserted first because the children are then read by index, Cancel at 0 and Run
  // at 1.
  ASSERT_EQ(alert["children"].size(), 2u);
  EXPECT_EQ(alert["children"][0]["label"], "Cancel");
  EXPECT_EQ(alert["children"][0]["semantic_id"], "db.confirmation.cancel");
  EXPECT_EQ(alert["children"][1]["label"], "Run");
  EXPECT_EQ(alert["children"][1]["semantic_id"], "db.confirmation.run");
  // Neither the divider, focused before, nor the editor may still report the focus. Finding the
  // alert here also shows that it sits below the root, unlike the connection form, which becomes
  // the root.
  EXPECT_EQ(focused_ids(tree(*d)), std::vector<std::string>{"db.confirmation"});
  // Where the dialog and its buttons were painted.
  EXPECT_EQ(bounds_of(*d, "db.confirmation"), app.confirm_card_rect);
  EXPECT_EQ(bounds_of(*d, "db.confirmation.run"), app.confirm_run_rect);
  EXPECT_EQ(bounds_of(*d, "db.confirmation.cancel"), app.confirm_cancel_rect);
  // Equal rectangles alone would not show that the button was really painted; it must also cover
  // some area.
  EXPECT_FALSE(app.confirm_run_rect.is_empty());

  // Its Cancel is the painted Cancel: nothing runs, the editor has the focus back.
  const size_t history = app.session.history.size();
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.confirmation.cancel"}}}})["handled"]);
  EXPECT_FALSE(app.pending_confirmation);
  EXPECT_FALSE(has_node(*d, "db.confirmation"));
  EXPECT_EQ(focused_ids(tree(*d)), std::vector<std::string>{"sql-editor"});

  // Its Run is the painted Run, on any tab: the parked text runs as typed.
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.query.run"}}}})["handled"]);
  // Changing tabs must neither drop the parked statement nor alter it.
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.tab:structure"}}}})["handled"]);
  EXPECT_EQ(find(*d, "db.confirmation")["description"], sql);
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.confirmation.run"}}}})["handled"]);
  EXPECT_FALSE(app.pending_confirmation);
  ASSERT_EQ(app.session.history.size(), history + 1);
  EXPECT_EQ(app.session.history.back().sql, sql);
}

TEST_F(Access, ACollapsedSchemaStillListsItsTables) {
  auto d = launch();
  d->settle();
  // Counted while the schema is open, to compare with after it is collapsed: the view
  // track_catalog and six tables make seven.
  const size_t tables = find(*d, "db.schema:main")["children"].size();
  ASSERT_EQ(tables, 7u);
  ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.schema:main"}}}})["handled"]);
  // Confirms that the action did collapse the schema in the navigator; otherwise the checks below
  // would say nothing.
  ASSERT_FALSE(app_of(*d).schema_tree.expanded_schemas.contains("main"));
  const Json main = find(*d, "db.schema:main");
  EXPECT_EQ(main["children"].size(), tables);
  // The node lists its children whatever is painted, and it reports itself expanded to agree with
  // that list.
  EXPECT_EQ(main["expanded"], true);
}

TEST_F(Access, TheNavigatorToggleShowsUnlessTheDockedNavigatorIsFullyOpen) {
  {
    SCOPED_TRACE("wide");
    auto d = launch();
    d->settle();
    EXPECT_FALSE(has_node(*d, "db.sidebar.toggle")) << "fully revealed";
    // Closing: present and unchecked from the first frames of the slide on.
    ASSERT_TRUE(d->semantic("db.sidebar.toggle", SemanticAction::of(ActionKind::Toggle)));
    slide(*d);
    ASSERT_GT(app_of(*d).navigator_reveal, 0.0);
    ASSERT_LT(app_of(*d).navigator_reveal, 1.0);
    // "checked" tells where the navigator is heading, not how far it has come: already false while
    // part of it still shows, and already true below when it is only partly open.
    EXPECT_EQ(find_now(*d, "db.sidebar.toggle")["checked"], false);
    // Opening again: checked while it slides, gone once fully open.
    d->settle();
    ASSERT_TRUE(d->semantic("db.sidebar.toggle", SemanticAction::of(ActionKind::Activate)));
    slide(*d);
    ASSERT_GT(app_of(*d).navigator_reveal, 0.0);
    ASSERT_LT(app_of(*d).navigator_reveal, 1.0);
    const Json sliding = find_now(*d, "db.sidebar.toggle");
    EXPECT_EQ(sliding["checked"], true) << sliding;
    EXPECT_EQ(sliding["role"], "toggle-button");
    EXPECT_EQ(sliding["label"], "Toggle database navigator");
    d->settle();
    // Once the docked navigator is fully open the node goes again, as at the start.
    EXPECT_FALSE(has_node(*d, "db.sidebar.toggle"));
  }
  {
    SCOPED_TRACE("narrow");
    auto d = launch({.width = 700});
    d->settle();
    EXPECT_EQ(find(*d, "db.sidebar.toggle")["checked"], false) << "a narrow window starts closed";
    // In a narrow window the navigator lies over the content, so the toggle stays in the tree in
    // both states and only "checked" changes.
    ASSERT_TRUE(step(*d, {{"semantic", {{"id", "db.sidebar.toggle"}}}})["handled"]);
    EXPECT_EQ(find(*d, "db.sidebar.toggle")["checked"], true) << "present while open over it";
  }
}

}  // namespace
}  // namespace cobble
