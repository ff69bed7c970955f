// Every control of the window driven by its id, through the automation
// script's "semantic" step, routed as the toolkit routes assistive
// technology. Each case compares the whole observable state after the step
// with the state before it plus the one change the id should make, so an
// action that does too much fails as surely as one that does nothing.
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "brem_ui/automation/script.hpp"
#include "doc/editor_text.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using Json = nlohmann::json;
using brem_ui::SemanticAction;

// What a semantic action may change, read from the window.
struct Snapshot {
  std::vector<std::string> connections;  // names, in list order
  size_t active = 0;
  bool connected = false;
  size_t table_count = 0;
  // Kept beside tree_selected because the two may part: connecting by an id sets this one to
  // main.albums and leaves the highlight as it was, while choosing a table moves both.
  std::optional<TablePair> selected_table;  // the Session's
  std::optional<TablePair> tree_selected;   // the navigator's highlight
  std::set<std::string> expanded_schemas;
  WorkspaceTab tab = WorkspaceTab::Query;
  uint64_t page_generation = 0;  // one more per table page taken
  size_t history = 0;
  NavigatorOverride navigator = NavigatorOverride::None;
  bool snippets_open = false;
  bool form_open = false;
  bool editor_focused = false;
  bool divider_focused = false;
  bool query_height_manual = false;
  // Read from two places, the editor widget and the document, so a new text that reached only one
  // of them fails the comparison.
  std::string editor_text;
  std::string document_text;
  std::optional<std::string> pending_confirmation;
  // The defaulted comparison takes in each field, new ones too. A new field must also be filled in
  // snapshot(), or both sides keep its initial value and it can never show a difference.
  bool operator==(const Snapshot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const std::optional<TablePair>& t) {
  return t ? os << t->first << "." << t->second : os << "none";
}

// GoogleTest prints both sides through this when two snapshots differ, so the odd field can be
// picked out. The tab and the navigator appear as the numbers of their enum values.
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  os << "{connections:";
  for (const std::string& c : s.connections) os << " [" << c << "]";
  os << ", active " << s.active << ", connected " << s.connected << ", tables " << s.table_count
     << ", selected " << s.selected_table << ", highlighted " << s.tree_selected << ", expanded";
  for (const std::string& e : s.expanded_schemas) os << " " << e;
  return os << ", tab " << int(s.tab) << ", page " << s.page_generation << ", history " << s.history
            << ", navigator " << int(s.navigator) << ", snippets " << s.snippets_open << ", form "
            << s.form_open << ", editor focused " << s.editor_focused << ", divider focused "
            << s.divider_focused << ", manual height " << s.query_height_manual << ", editor \""
            << s.editor_text << "\", document \"" << s.document_text << "\", parked \""
            << s.pending_confirmation.value_or("(none)") << "\"}";
}

// Copies the state out, so a snapshot taken before a step stays as it was while the window moves
// on. It takes the driver because the document's text is reached through it.
Snapshot snapshot(brem_ui::headless::Driver& d) {
  const CobbleApp& app = app_of(d);
  Snapshot s;
  for (const ConnectionConfig& c : app.session.connections) s.connections.push_back(c.name);
  s.active = app.session.active;
  s.connected = app.session.connected;
  s.table_count = app.session.table_count();
  s.selected_table = app.session.selected_table;
  s.tree_selected = app.schema_tree.selected;
  s.expanded_schemas = app.schema_tree.expanded_schemas;
  s.tab = app.session.tab;
  s.page_generation = app.session.page_generation;
  s.history = app.session.history.size();
  s.navigator = app.navigator_override;
  s.snippets_open = app.snippets_open;
  s.form_open = app.connection_form.is_open;
  s.editor_focused = app.editor.code.is_focused();
  s.divider_focused = app.divider.focused;
  s.query_height_manual = app.query_height_manual;
  s.editor_text = app.editor.code.text();
  s.document_text = read_editor_sql(d.document());
  s.pending_confirmation = app.pending_confirmation;
  return s;
}

// The cast to unsigned char is needed because std::toupper has undefined behavior for a negative
// char value.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const TablePair kTracks{"main", "tracks"};
// Made from a count and a character, since a string built from the literal "\0" would stop at the
// terminator and be empty. It separates schema and table in an id: db.table:main, one NUL, tracks.
const std::string kNul(1, '\0');

// One row of the table below. The defaults describe a refusal, handled false and no change, so
// such a row needs little more than a name and an id.
struct Case {
  const char* name;
  std::string id;  // "$sample", "$SAMPLE", "$analytics", "$unknown" stand for connection ids
  const char* action = "activate";
  // Optional rather than an empty string, since the empty value is a case of its own: it is sent
  // and clears the editor, while an absent value leaves the key out of the step.
  std::optional<std::string> value = {};  // for "set_value"
  bool handled = false;
  // What the step should change; nothing when absent.
  std::function<void(Snapshot&)> change = {};
  // The state before the step, beyond the demo workspace as it starts.
  std::function<void(CobbleApp&)> before = {};
  double width = 1280;
};

class Semantic : public CleanEnvironment {};

// Runs each row in a window of its own: launch, prepare, take a snapshot, apply the row's change
// to that copy, send one script step, compare. Whatever a row leaves out of its change is thereby
// claimed to stay the same, for example the tab when a table is chosen.
TEST_F(Semantic, EveryIdAndKindThroughTheScriptStep) {
  const Case cases[] = {
      // --- connections ---
      {.name = "removing a server profile",
       .id = "db.connection.remove:$analytics",
       .handled = true,
       .change = [](Snapshot& s) { s.connections.erase(s.connections.begin() + 1); }},
      {.name = "remove accepts activate only",
       .id = "db.connection.remove:$analytics",
       .action = "focus"},
      {.name = "remove of an id no connection has", .id = "db.connection.remove:$unknown"},
      {.name = "remove of a text that is no id", .id = "db.connection.remove:analytics"},
      {.name = "connecting by an upper-case id with the focus kind",
       .id = "db.connection:$SAMPLE",
       .action = "focus",
       .handled = true,
       .change =
           [](Snapshot& s) {
             // Written as whole values because the setup below has moved the window off the
             // sample. The highlight, the page count and the history are not set, so connecting
             // must leave all three alone.
             s.active = 0;
             s.connected = true;
             s.table_count = 7;
             s.selected_table = TablePair{"main", "albums"};
           },
       .before =
           [](CobbleApp& app) {
             // The demo starts with the sample active and connected, so a connect that did nothing
             // would pass. Another profile is made active and the connection state dropped to give
             // the step something to do.
             app.session.active = 1;
             app.session.forget_connection_state();
           }},
      {.name = "connect refuses the toggle kind",
       .id = "db.connection:$sample",
       .action = "toggle"},
      {.name = "connect to an id no connection has", .id = "db.connection:$unknown"},
      {.name = "connect by a text that is no id", .id = "db.connection:sample"},
      // --- schemas and tables ---
      {.name = "a schema's expansion toggles",
       .id = "db.schema:main",
       .handled = true,
       .change = [](Snapshot& s) { s.expanded_schemas.erase("main"); }},
      {.name = "schema names are compared exactly", .id = "db.schema:Main"},
      {.name = "a schema accepts activate only", .id = "db.schema:main", .action = "focus"},
      {.name = "choosing a table selects and browses it",
       .id = "db.table:main" + kNul + "tracks",
       .handled = true,
       .change =
           [](Snapshot& s) {
             s.selected_table = kTracks;
             s.tree_selected = kTracks;
             s.page_generation += 1;
           }},
      {.name = "on a narrow window the navigator closes over the chosen table",
       .id = "db.table:main" + kNul + "tracks",
       .action = "focus",
       .handled = true,
       .change =
           [](Snapshot& s) {
             s.selected_table = kTracks;
             s.tree_selected = kTracks;
             s.page_generation += 1;
             // In a narrow window the choice also closes the navigator. At width 700, below the
             // limit of 820, the window starts with it closed, so the setup opens it first and the
             // closing shows.
             s.navigator = NavigatorOverride::Closed;
           },
       .before = [](CobbleApp& app) { app.navigator_override = NavigatorOverride::Open; },
       .width = 700},
      {.name = "a table id without its NUL", .id = "db.table:main"},
      {.name = "a table the catalog lacks", .id = "db.table:main" + kNul + "track"},
      {.name = "a table refuses the toggle kind",
       .id = "db.table:main" + kNul + "tracks",
       .action = "toggle"},
      // --- buttons, toggle, editor ---
      {.name = "new connection with the focus kind",
       .id = "db.new-connection",
       .action = "focus",
       .handled = true,
       .change = [](Snapshot& s) { s.form_open = true; }},
      {.name = "new connection refuses the toggle kind",
       .id = "db.new-connection",
       .action = "toggle"},
      {.name = "the navigator toggle closes a wide window's open navigator",
       .id = "db.sidebar.toggle",
       .handled = true,
       .change = [](Snapshot& s) { s.navigator = NavigatorOverride::Closed; }},
      {.name = "the navigator toggle takes the toggle kind",
       .id = "db.sidebar.toggle",
       .action = "toggle",
       .handled = true,
       .change = [](Snapshot& s) { s.navigator = NavigatorOverride::Open; },
       .before = [](CobbleApp& app) { app.navigator_override = NavigatorOverride::Closed; }},
      {.name = "the navigator toggle refuses the focus kind",
       .id = "db.sidebar.toggle",
       .action = "focus"},
      {.name = "run sends the editor's statement",
       .id = "db.query.run",
       .handled = true,
       .change = [](Snapshot& s) { s.history += 1; }},
      {.name = "run accepts activate only", .id = "db.query.run", .action = "focus"},
      {.name = "the snippet list opens",
       .id = "db.query.snippets",
       .handled = true,
       .change = [](Snapshot& s) { s.snippets_open = true; }},
      {.name = "the editor takes focus; the divider keeps its own flag",
       .id = "db.editor.sql",
       .action = "focus",
       .handled = true,
       .change = [](Snapshot& s) { s.editor_focused = true; },
       .before =
           [](CobbleApp& app) {
             app.editor.set_focused(false);
             // Set before the step and absent from the change, so it has to be still true
             // afterwards: focusing the editor by its id does not clear it.
             app.divider.focused = true;
           }},
      {.name = "a new editor text reaches the document and the editor",
       .id = "db.editor.sql",
       .action = "set_value",
       .value = "SELECT 42;",
       .handled = true,
       .change = [](Snapshot& s) { s.editor_text = s.document_text = "SELECT 42;"; }},
      {.name = "an empty value empties the editor text",
       .id = "db.editor.sql",
       .action = "set_value",
       .value = "",
       .handled = true,
       .change = [](Snapshot& s) { s.editor_text = s.document_text = ""; }},
      {.name = "the editor refuses the toggle kind", .id = "db.editor.sql", .action = "toggle"},
      {.name = "a button takes no value",
       .id = "db.query.run",
       .action = "set_value",
       .value = "DROP TABLE tracks"},
      // --- the confirmation's buttons, on any tab ---
      {.name = "the confirmation's Run runs the parked statement as typed",
       .id = "db.confirmation.run",
       .handled = true,
       .change =
           [](Snapshot& s) {
             // The parked text is consumed and its run adds one history entry. The tab is not in
             // the change, so the window must stay on Structure.
             s.pending_confirmation.reset();
             s.history += 1;
           },
       .before =
           [](CobbleApp& app) {
             app.set_tab(WorkspaceTab::Structure);
             app.pending_confirmation = "SELECT 1 AS parked -- as typed";
           }},
      {.name = "the confirmation's Cancel drops the parked statement",
       .id = "db.confirmation.cancel",
       .handled = true,
       .change = [](Snapshot& s) { s.pending_confirmation.reset(); },
       .before = [](CobbleApp& app) { app.pending_confirmation = "DELETE FROM tracks"; }},
      {.name = "the confirmation's buttons accept activate only",
       .id = "db.confirmation.run",
       .action = "focus",
       .before = [](CobbleApp& app) { app.pending_confirmation = "DELETE FROM tracks"; }},
      {.name = "without a confirmation its Run does nothing", .id = "db.confirmation.run"},
      {.name = "without a confirmation its Cancel does nothing", .id = "db.confirmation.cancel"},
      // --- tabs ---
      {.name = "the Data tab browses the selected table",
       .id = "db.tab:data",
       .handled = true,
       .change =
           [](Snapshot& s) {
             // The demo starts with a table selected, so switching to Data fetches a page and the
             // count goes up by one. The Structure case below expects no fetch.
             s.tab = WorkspaceTab::Data;
             s.page_generation += 1;
           }},
      {.name = "the Structure tab",
       .id = "db.tab:structure",
       .handled = true,
       .change = [](Snapshot& s) { s.tab = WorkspaceTab::Structure; }},
      {.name = "back to the Query tab",
       .id = "db.tab:query",
       .handled = true,
       .change = [](Snapshot& s) { s.tab = WorkspaceTab::Query; },
       .before = [](CobbleApp& app) { app.set_tab(WorkspaceTab::Structure); }},
      {.name = "a tab refuses the focus kind", .id = "db.tab:data", .action = "focus"},
      {.name = "tab ids are whole and exact", .id = "db.tab:Data"},
      {.name = "tab ids are not prefixes", .id = "db.tab:data:"},
      {.name = "an unknown id", .id = "db.nothing"},
      // --- the resize menu's items reach the menu, not the window ---
      {.name = "a resize menu item",
       .id = "db.increase-query-height",
       .handled = true,
       .change = [](Snapshot& s) { s.query_height_manual = true; },
       .before = [](CobbleApp& app) { app.open_resize_menu(); }},
      // --- behind the open form ---
      {.name = "with the form open the window is out of reach",
       .id = "db.query.run",
       .before = [](CobbleApp& app) { app.connection_form.open(); }},
      {.name = "with the form open its save adds the connection",
       .id = "db.modal.save",
       .handled = true,
       .change =
           [](Snapshot& s) {
             s.form_open = false;
             s.connections.push_back("Scratch");
             // Index 3 is the new fourth entry, appended behind the demo's three, and it becomes
             // the active one. connected is not set because it is true on both sides: the sample
             // was connected before, the new connection is after.
             s.active = 3;
             s.table_count = 0;
             s.selected_table.reset();
           },
       .before =
           [](CobbleApp& app) {
             // The form is filled during the setup, through its own action entry, so the step
             // under test is the save alone.
             ConnectionModal& form = app.connection_form;
             form.open();
             form.perform_semantic_action("db.modal.engine:sqlite",
                                          SemanticAction::of(brem_ui::ActionKind::Activate));
             form.perform_semantic_action("db.modal.field:name",
                                          SemanticAction::set_value("Scratch"));
             // SQLite takes this name for a database held in memory, so the save opens an empty
             // one, with no table to count or select, and leaves no file behind.
             form.perform_semantic_action("db.modal.field:file-path",
                                          SemanticAction::set_value(":memory:"));
           }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = launch({.width = c.width});
    d->settle();
    CobbleApp& app = app_of(*d);
    // The ids below are taken by index, so the size is asserted first. A failed assertion ends the
    // whole test, and the rows after it do not run.
    ASSERT_EQ(app.session.connections.size(), 3u);
    if (c.before) {
      c.before(app);
      // Lets the effects of the setup finish before the snapshot; otherwise they would be counted
      // as the step's.
      d->settle();
    }
    const std::string sample = app.session.connections[0].id.to_string();
    // For example, db.connection:$SAMPLE becomes db.connection: followed by the first id in
    // capitals. $unknown gets a newly made, well-formed id, so that case is refused for want of a
    // match, unlike db.connection:sample, which is no id at all.
    const std::string id = fill(c.id, {{"$sample", sample},
                                       {"$SAMPLE", upper(sample)},
                                       {"$analytics", app.session.connections[1].id.to_string()},
                                       {"$unknown", brem::Uuid::new_v4().to_string()}});
    Json step = {{"id", id}, {"action", c.action}};
    if (c.value) step["value"] = *c.value;

    Snapshot expected = snapshot(*d);
    if (c.change) c.change(expected);

    std::ostringstream out;
    std::string error;
    const int code = brem_ui::script::run(*d, Json{{"semantic", step}}.dump() + "\n", out,
                                          brem_ui::script::default_registry(), &error);
    // A refused id is no script error: the run still ends with this code and tells of the refusal
    // in its result.
    ASSERT_EQ(code, brem_ui::script::EXIT_ALL_OK) << error << out.str();
    const Json result = Json::parse(out.str());
    // The fallback is the opposite of what is expected, so a result without the handled key fails
    // either way: a row expecting true reads false, one expecting false reads true.
    EXPECT_EQ(result.value("handled", !c.handled), c.handled) << result;
    // Compared directly after the script returns, with no settling here, so the history entry or
    // the table page has to be in place by the time the step is done.
    EXPECT_EQ(snapshot(*d), expected);
  }
}

}  // namespace
}  // namespace cobble
