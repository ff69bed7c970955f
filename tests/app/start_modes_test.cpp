// Every start mode and environment override, built exactly as the launcher
// builds the first view.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/editor_text.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

class StartModes : public CleanEnvironment {};

// The defaults describe a plain start in a wide window: demo, navigator open, nothing parked, no
// form. A row fills in what differs.
struct StartCase {
  const char* name = "";
  std::vector<std::string> args = {};
  // Absent means that the launch gets no width hint, which is expected to act as 1280.
  std::optional<double> width = {};
  std::vector<std::pair<const char*, std::string>> env = {};
  // Expected:
  bool demo = true;
  NavigatorOverride navigator = NavigatorOverride::Open;
  std::optional<std::string> pending = {};
  bool form_open = false;
  bool bubble_forced = false;
  bool error_status = false;
};

// Each row is checked twice: straight after the launch, before the test asks for a frame, and
// again once the window has settled.
TEST_F(StartModes, FlagsEnvironmentAndWidthHint) {
  // The bytes FF and FE occur in no UTF-8 text, so a variable holding them is set but unreadable
  // as text. The rows using it expect the same start as with no variable at all.
  const std::string kInvalidUtf8 = "\xff\xfe";
  // Two sources can park a statement and one is kept: the variable alone parks the DELETE, and
  // with the --confirm flag added the DROP takes its place. The width rows hold the limit from
  // both sides, 820 giving Open and 819 Closed.
  const StartCase cases[] = {
      {.name = "no flag, no width hint: 1280 opens the navigator", .args = {}, .width = {}},
      {.name = "unknown argument", .args = {"--verbose"}, .width = {}},
      {.name = "--empty wins over --confirm",
       .args = {"--confirm", "--empty"},
       .width = {},
       .env = {},
       .demo = false},
      {.name = "--empty on a narrow window",
       .args = {"--empty"},
       .width = 640,
       .env = {},
       .demo = false,
       .navigator = NavigatorOverride::Closed},
      {.name = "--confirm",
       .args = {"--confirm"},
       .width = {},
       .env = {},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = "DROP TABLE albums;"},
      {.name = "COBBLE_CONFIRM",
       .args = {},
       .width = {},
       .env = {{"COBBLE_CONFIRM", "1"}},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = "DELETE FROM tracks"},
      {.name = "--confirm after COBBLE_CONFIRM",
       .args = {"--confirm"},
       .width = {},
       .env = {{"COBBLE_CONFIRM", "1"}},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = "DROP TABLE albums;"},
      {.name = "--connect",
       .args = {"--connect"},
       .width = {},
       .env = {},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = {},
       .form_open = true},
      {.name = "COBBLE_MODAL with the empty value",
       .args = {},
       .width = {},
       .env = {{"COBBLE_MODAL", ""}},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = {},
       .form_open = true},
      {.name = "COBBLE_MODAL not valid UTF-8 counts as absent",
       .args = {},
       .width = {},
       .env = {{"COBBLE_MODAL", kInvalidUtf8}}},
      {.name = "--status with COBBLE_ERROR",
       .args = {"--status"},
       .width = {},
       .env = {{"COBBLE_ERROR", "yes"}},
       .demo = true,
       .navigator = NavigatorOverride::Open,
       .pending = {},
       .form_open = false,
       .bubble_forced = true,
       .error_status = true},
      {.name = "COBBLE_ERROR not valid UTF-8 counts as absent",
       .args = {},
       .width = {},
       .env = {{"COBBLE_ERROR", kInvalidUtf8}}},
      {.name = "a width hint of exactly 820 is wide", .args = {}, .width = 820},
      {.name = "a width hint of 819 is narrow",
       .args = {},
       .width = 819,
       .env = {},
       .demo = true,
       .navigator = NavigatorOverride::Closed},
      {.name = "--connect on a narrow window",
       .args = {"--connect"},
       .width = 500,
       .env = {},
       .demo = true,
       .navigator = NavigatorOverride::Closed,
       .pending = {},
       .form_open = true},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment belongs to the process and outlives a launch. Without clearing,
    // COBBLE_CONFIRM from one row would park its statement in the next.
    clear();
    for (const auto& [name, value] : c.env) set(name, value);
    auto d = launch({.args = c.args, .width = c.width});
    CobbleApp& app = app_of(*d);

    EXPECT_EQ(app.demo, c.demo);
    EXPECT_EQ(app.navigator_override, c.navigator);
    // An exact comparison works because the navigator starts fully shown or fully hidden, with no
    // slide under way.
    EXPECT_EQ(app.navigator_reveal, c.navigator == NavigatorOverride::Open ? 1.0 : 0.0);
    EXPECT_EQ(app.pending_confirmation, c.pending);
    EXPECT_EQ(app.connection_form.is_open, c.form_open);
    EXPECT_EQ(app.status_bubble_forced, c.bubble_forced);
    if (c.error_status) {
      EXPECT_EQ(app.session.status,
                SessionStatus::error("Connection refused \xE2\x80\x94 retry when the server is "
                                     "reachable"));
    } else {
      // Only the kind is compared, since the text varies: the demo shows the summary of its first
      // query, and the empty start has no result to sum up.
      EXPECT_NE(app.session.status.kind, SessionStatus::Error);
    }
    if (c.demo) {
      EXPECT_EQ(app.session.connections.size(), 3u);
      EXPECT_TRUE(app.session.connected);
    } else {
      EXPECT_TRUE(app.session.connections.empty());
      EXPECT_FALSE(app.session.result);
    }
    // The first frame finds the start state as the builder left it.
    d->settle();
    // Drawing and settling must not run or drop a parked statement: it waits for an answer.
    EXPECT_EQ(app.pending_confirmation, c.pending);
    // Holds for the forced bubble and the open form too: neither keeps the window busy.
    EXPECT_TRUE(d->settled());
  }
}

TEST_F(StartModes, DemoWorkspaceOpensWithTheSampleAndTheDefaultQuery) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  Session& s = app.session;
  ASSERT_EQ(s.connections.size(), 3u);
  EXPECT_TRUE(s.connections[0].is_sample);
  EXPECT_EQ(s.active, 0u);
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(s.connections[1].engine, EngineKind::Postgres);
  EXPECT_EQ(s.connections[2].engine, EngineKind::Mysql);
  // The two server profiles are listed without being connected, so the demo start needs no server.
  EXPECT_FALSE(s.connections[1].connected);
  EXPECT_FALSE(s.connections[2].connected);
  ASSERT_TRUE(s.result);
  // One result, one history entry and a status made from that result show together that the
  // default query ran exactly once.
  EXPECT_EQ(s.result_generation, 1u);
  EXPECT_EQ(s.status, SessionStatus::info(summary(*s.result)));
  ASSERT_EQ(s.history.size(), 1u);
  EXPECT_EQ(s.history[0].sql, kDefaultQuery);
  EXPECT_EQ(s.worker.pending(), 0u) << "every reply was applied before the first frame";
  EXPECT_EQ(s.tab, WorkspaceTab::Query);

  d->frame();
  EXPECT_EQ(read_editor_sql(d->document()), kDefaultQuery);
  EXPECT_EQ(app.editor.code.text(), kDefaultQuery);
}

TEST_F(StartModes, StatusFlagKeepsTheBubbleShownWithTheErrorLine) {
  set("COBBLE_ERROR", "1");
  // The flag and the variable do different work: the flag keeps the bubble up, the variable sets
  // the error it tells of.
  auto d = launch({.args = {"--status"}});
  d->settle();
  // Long after the bubble would have faded, it is still drawn.
  d->advance(std::chrono::seconds(10));
  // Paints once more at the advanced time, so the texts read next are those of that moment.
  d->frame();
  const std::vector<std::string> shown = bubble_texts(*d);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], std::string("SQLite") + kSeparator + "Sample \xC2\xB7 chinook" + kSeparator +
                          "7 tables" + kSeparator + "error");
}

TEST_F(StartModes, TabAndTableOverrides) {
  struct TabCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> env;
    WorkspaceTab tab;
    std::optional<std::pair<std::string, std::string>> selected;  // none: the catalog's default
    // Each accepted page raises the count by one. Naming a view fetches its first page and the
    // Data tab fetches again, which makes 2; a name that is not found fetches nothing and leaves
    // 0.
    uint64_t pages;  // table pages accepted before the first frame
  };
  const TabCase cases[] = {
      {"no override", {}, WorkspaceTab::Query, std::nullopt, 0},
      {"data browses the default table",
       {{"COBBLE_TAB", "data"}},
       WorkspaceTab::Data,
       std::nullopt,
       1},
      {"structure", {{"COBBLE_TAB", "structure"}}, WorkspaceTab::Structure, std::nullopt, 0},
      {"Data with a capital D is the Query tab",
       {{"COBBLE_TAB", "Data"}},
       WorkspaceTab::Query,
       std::nullopt,
       0},
      {"any other value is the Query tab",
       {{"COBBLE_TAB", "grid"}},
       WorkspaceTab::Query,
       std::nullopt,
       0},
      {"a table by name asks for its first page",
       {{"COBBLE_TABLE", "tracks"}},
       WorkspaceTab::Query,
       std::pair<std::string, std::string>{"main", "tracks"},
       1},
      {"a view by name, then the data tab asks again",
       {{"COBBLE_TABLE", "track_catalog"}, {"COBBLE_TAB", "data"}},
       WorkspaceTab::Data,
       std::pair<std::string, std::string>{"main", "track_catalog"},
       2},
      {"a table that does not exist keeps the default",
       {{"COBBLE_TABLE", "nope"}},
       WorkspaceTab::Query,
       std::nullopt,
       0},
      {"names compare exactly", {{"COBBLE_TABLE", "Tracks"}}, WorkspaceTab::Query, std::nullopt, 0},
  };
  for (const TabCase& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    for (const auto& [name, value] : c.env) set(name, value);
    auto d = launch();
    Session& s = app_of(*d).session;
    EXPECT_EQ(s.tab, c.tab);
    std::pair<std::string, std::string> expected;
    if (c.selected) {
      expected = *c.selected;
    } else {
      // The catalog's default: the first table of the first schema.
      ASSERT_FALSE(s.catalog.empty());
      expected.first = s.catalog.front().name;
      // Views are passed over, so a schema that listed a view first would still be expected to
      // default to its first real table. With no table at all the name would stay empty and the
      // comparison below would fail.
      for (const TableInfo& t : s.catalog.front().tables) {
        if (t.kind == RelationKind::Table) {
          expected.second = t.name;
          break;
        }
      }
    }
    EXPECT_EQ(s.selected_table, expected);
    EXPECT_EQ(s.worker.pending(), 0u);
    // A page is held exactly when one was asked for; a default selection alone fetches none.
    EXPECT_EQ(s.table_page.has_value(), c.pages > 0);
    EXPECT_EQ(s.page_generation, c.pages);
    if (c.pages > 0) {
      EXPECT_FALSE(s.table_page->rows.empty());
    }
  }
}

TEST_F(StartModes, LaunchRecordAndSetup) {
  brem_ui::launch::LaunchRecord r = launch_record();
  // Order counts in this comparison, so adding or moving a flag has to be followed here.
  EXPECT_EQ(r.flags, (std::vector<std::string>{"--empty", "--status", "--connect", "--confirm"}));
  EXPECT_NE(r.app_id.find('.'), std::string::npos);
  // The callable is tested before it is called, as an empty one cannot be.
  ASSERT_TRUE(r.default_size);
  EXPECT_EQ(r.default_size(), (std::pair<uint32_t, uint32_t>{1280, 800}));
  ASSERT_TRUE(r.needs_document);
  EXPECT_TRUE(r.needs_document());
  EXPECT_TRUE(r.persistence);
  EXPECT_TRUE(r.initial_view && r.setup && r.app_factory);
  // The four flags are compared as one list so a failure shows them together: resizable, not
  // started maximized, high DPI on, autosave on.
  EXPECT_EQ((std::vector<int>{r.resizable, r.start_maximized, r.high_dpi, r.autosave}),
            (std::vector<int>{1, 0, 1, 1}));
  EXPECT_FALSE(r.on_frame_presented);

  brem_ui::launch::App app(r.app_id);
  // Checked before and after setup_app, which shows that the registration is its work and not the
  // constructor's.
  EXPECT_FALSE(app.action_registry().contains("cobble.action"));
  setup_app(app);
  EXPECT_TRUE(app.action_registry().contains("cobble.action"));
  EXPECT_EQ(app.window_title(), "Cobble");

  auto d = launch();
  EXPECT_EQ(d->window_title(), "Cobble");
}

TEST_F(StartModes, ApplicationFactoryBuildsTheDocumentWorkspaceWithoutTheNavigatorRule) {
  std::unique_ptr<brem_ui::Widget> view = new_app_view();
  // A plain pointer for looking inside; view keeps the ownership and has to outlive it.
  auto* app = dynamic_cast<CobbleApp*>(view.get());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(app->demo);
  // The launch in the tests above turns the width into Open or Closed. The factory leaves None,
  // and the reveal of 1.0 means the navigator is shown.
  EXPECT_EQ(app->navigator_override, NavigatorOverride::None);
  EXPECT_EQ(app->navigator_reveal, 1.0);
  EXPECT_TRUE(app->session.connections.empty());
}

}  // namespace
}  // namespace cobble
