// The root widget's frame: synchronisation with the document, the frames it
// asks for, layout changes, its children and the keys that run SQL.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/db_action.hpp"
#include "doc/editor_text.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Modifiers;
using brem_ui::NamedKey;

// Tests that need the document, painting or the clock go through launch(). The others build a bare
// CobbleApp, which has had no layout, and set the state and rects they need by hand.
class Frame : public CleanEnvironment {};

const Modifiers kCtrl{.shift = false, .control = true, .alt = false, .super = false};

TEST_F(Frame, SeedsTheDefaultQueryOnlyInTheDemoAndOnlyIntoAnEmptyText) {
  struct SeedCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> text_before;  // none: the document has no editor text
    std::string expected;
  };
  // In the demo a missing text and an empty one are treated alike, and both get the default query.
  // In the document workspace neither does.
  const SeedCase cases[] = {
      {"demo, no editor text", {}, std::nullopt, std::string(kDefaultQuery)},
      {"demo, empty editor text", {}, "", std::string(kDefaultQuery)},
      {"demo keeps the text the document holds", {}, "SELECT 42", "SELECT 42"},
      {"document workspace never seeds", {"--empty"}, std::nullopt, ""},
      {"document workspace keeps an empty text empty", {"--empty"}, "", ""},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = launch({.args = c.args});
    // Written before the first frame, because that frame's synchronisation decides whether to
    // seed.
    if (c.text_before) write_editor_sql(d->document(), *c.text_before);
    d->frame();
    // The document and the editor are both read: a seed put in just one of them would leave the
    // two apart.
    EXPECT_EQ(read_editor_sql(d->document()), c.expected);
    EXPECT_EQ(app_of(*d).editor.code.text(), c.expected);
    // True even where nothing was seeded. The flag records that the decision was taken, which is
    // what keeps a text emptied later from being filled again.
    EXPECT_TRUE(app_of(*d).seeded_editor);

    // Emptied by the user later, it stays empty: seeding happens once.
    write_editor_sql(d->document(), "");
    // The second frame would reveal a seed that comes one synchronisation late.
    d->frame();
    d->frame();
    EXPECT_EQ(read_editor_sql(d->document()), "");
  }
}

TEST_F(Frame, SavedConnectionIsConnectedInTheFrameItsEntryArrives) {
  // The fresh UUID keeps runs that share the temporary directory out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("cobble-frame-" + brem::Uuid::new_v4().to_string());
  std::filesystem::create_directories(dir);
  ConnectionConfig first = ConnectionConfig::create("First", EngineKind::Sqlite);
  first.file_path = (dir / "first.db").string();
  ConnectionConfig saved = ConnectionConfig::create("Saved", EngineKind::Sqlite);
  saved.file_path = (dir / "saved.db").string();

  auto d = launch({.args = {"--empty"}});
  CobbleApp& app = app_of(*d);
  // Applied straight to the document, with no pending_connect set. This is the counterpart of the
  // saved connection below: it gets listed and nothing more.
  ASSERT_TRUE(DbAction::add_connection(first).apply(d->document()));
  d->frame();
  ASSERT_EQ(app.session.connections.size(), 1u);
  EXPECT_FALSE(app.session.connected) << "listing a connection does not connect it";

  // Puts the window in the state between saving a connection and seeing its entry in the document:
  // the id is awaited, but no listed connection has it yet.
  app.pending_connect = saved.id;
  // Synchronising must not discard this password for want of a listed owner, or the later connect
  // would have to do without it.
  app.session.set_password(saved.id, "kept");
  for (int i = 0; i < 2; ++i) {
    d->frame();
    EXPECT_EQ(app.pending_connect, saved.id) << "not listed yet: it stays pending";
    EXPECT_EQ(app.session.worker.pending(), 0u);
    EXPECT_EQ(app.session.passwords.count(saved.id), 1u) << "the pending password is kept";
  }

  ASSERT_TRUE(DbAction::add_connection(saved).apply(d->document()));
  d->frame();
  EXPECT_FALSE(app.pending_connect);
  ASSERT_EQ(app.session.connections.size(), 2u);
  // "Saved" was added after "First", so it sits at index 1, and the window makes it the active
  // one.
  EXPECT_EQ(app.session.active, 1u);
  EXPECT_EQ(app.session.worker.pending(), 1u) << "one connect, sent in this frame";

  d->settle();
  EXPECT_TRUE(app.session.connected);
  EXPECT_TRUE(app.session.connections[1].connected);
  EXPECT_EQ(app.session.status, SessionStatus::info("Connected to Saved"));
  d->frame();
  EXPECT_EQ(app.session.worker.pending(), 0u) << "connected once";

  // The driver goes first, so that the window no longer uses the database files when their
  // directory is deleted.
  d.reset();
  std::filesystem::remove_all(dir);
}

TEST_F(Frame, NeedsFrameWhileAReplyIsOutstandingOrTheNavigatorMoves) {
  // A bare app, so no driver draws frames that would move the navigator or collect the reply in
  // between.
  CobbleApp app(Session::demo(), true);
  // Fixes the target at open, where the reveal already stands. With no override, the zero width of
  // an app not laid out would make the target closed, and the navigator would count as moving.
  app.navigator_override = NavigatorOverride::Open;
  EXPECT_FALSE(app.needs_frame()) << "nothing moves and nothing is outstanding";

  app.session.run_query("SELECT 1");
  ASSERT_EQ(app.session.worker.pending(), 1u);
  EXPECT_TRUE(app.needs_frame());
  // Takes the reply in without drawing a frame, so the drop back to false comes from the empty
  // worker alone.
  app.session.wait_replies();
  EXPECT_FALSE(app.needs_frame());

  struct RevealCase {
    double reveal;
    NavigatorOverride override_;
    bool needs;
  };
  // The target is 1 for Open and 0 for Closed, and a frame is needed while the reveal is further
  // from it than the tolerance: 0.9995 is 0.0005 away and at rest, 0.998 is 0.002 away and still
  // moving.
  const RevealCase reveals[] = {
      {0.9995, NavigatorOverride::Open, false},  // within 0.001 of the target
      {0.998, NavigatorOverride::Open, true},
      {0.0005, NavigatorOverride::Closed, false},
      {1.0, NavigatorOverride::Closed, true},
      // No override on a window narrower than 820 (zero before the first
      // layout): the target is closed.
      {1.0, NavigatorOverride::None, true},
      {0.0, NavigatorOverride::None, false},
  };
  for (const RevealCase& r : reveals) {
    SCOPED_TRACE(r.reveal);
    app.navigator_reveal = r.reveal;
    app.navigator_override = r.override_;
    EXPECT_EQ(app.needs_frame(), r.needs);
  }
}

TEST_F(Frame, NavigatorRevealAnimatesAndCrossingTheBreakpointClearsTheOverride) {
  // 1000 is above the 820 breakpoint, so the navigator starts docked and fully shown.
  auto d = launch({.width = 1000});
  CobbleApp& app = app_of(*d);
  d->settle();
  EXPECT_EQ(app.navigator_reveal, 1.0);
  ASSERT_EQ(app.navigator_was_narrow, false);

  app.navigator_override = NavigatorOverride::Closed;
  // The slide follows the driver's clock: 16 ms is enough to start it and too short to finish it.
  d->advance(std::chrono::milliseconds(16));
  d->frame();  // part of the way
  EXPECT_GT(app.navigator_reveal, 0.0);
  EXPECT_LT(app.navigator_reveal, 1.0);
  d->settle();
  EXPECT_EQ(app.navigator_reveal, 0.0);
  EXPECT_TRUE(d->settled());

  // 700 is below the breakpoint. Crossing it drops the Closed choice made while wide, and the way
  // back must not restore that choice, or the reveal would stay at 0.
  d->resize({700, 800});
  d->frame();
  EXPECT_EQ(app.navigator_override, NavigatorOverride::None);
  EXPECT_EQ(app.navigator_was_narrow, true);
  d->resize({1000, 800});
  d->settle();
  EXPECT_EQ(app.navigator_override, NavigatorOverride::None);
  EXPECT_EQ(app.navigator_reveal, 1.0) << "wide again: it opens by itself";
}

// Asking layout_changed() also clears the answer, so each change is followed by one true and then
// false.
TEST_F(Frame, LayoutChangedOncePerTabSwitch) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  // Two frames, because a new size can still be unreported after one, as the resize at the end of
  // this test shows.
  d->frame();
  d->frame();
  EXPECT_FALSE(app.layout_changed()) << "the toolkit asked every frame";

  app.session.tab = WorkspaceTab::Data;
  EXPECT_TRUE(app.layout_changed());
  EXPECT_FALSE(app.layout_changed());
  // Going back to the first tab counts as a change too: the comparison is with the tab last
  // reported, not with the one at the start.
  app.session.tab = WorkspaceTab::Query;
  EXPECT_TRUE(app.layout_changed());
  EXPECT_FALSE(app.layout_changed());

  // A wider editor is laid out again once.
  d->resize({1000, 800});
  d->frame();
  EXPECT_TRUE(app.layout_changed());
  EXPECT_FALSE(app.layout_changed());
}

TEST_F(Frame, ChildrenFollowTheState) {
  CobbleApp app(Session::create(), false);
  // Collects the children's names in order, and on each call checks that the const overload of
  // children() returns equally many.
  auto ids = [&] {
    std::vector<std::string> out;
    for (brem_ui::Widget* w : app.children()) out.emplace_back(w->widget_name());
    EXPECT_EQ(out.size(), static_cast<const CobbleApp&>(app).children().size());
    return out;
  };
  EXPECT_EQ(ids(), std::vector<std::string>{"brem_ui::EmptyState"});
  app.session.tab = WorkspaceTab::Data;
  EXPECT_EQ(ids(), std::vector<std::string>{"brem_ui::EmptyState"}) << "whatever the tab";

  // One listed connection is enough to replace the empty state; it need not be connected.
  app.session.connections.push_back(ConnectionConfig::create("x", EngineKind::Postgres));
  EXPECT_TRUE(ids().empty()) << "Data tab";
  app.session.tab = WorkspaceTab::Structure;
  EXPECT_TRUE(ids().empty());
  app.session.tab = WorkspaceTab::Query;
  EXPECT_EQ(ids(), (std::vector<std::string>{"QueryEditorChild", "QueryDivider"}));
  // The menu joins the children once it is open, after the divider.
  app.resize_menu.menu.open_anchored({100, 100, 300, 110}, {0, 0, 800, 600});
  EXPECT_EQ(ids(),
            (std::vector<std::string>{"QueryEditorChild", "QueryDivider", "QueryResizeMenu"}));
  EXPECT_EQ(app.control_action_ids().size(), 3u);
  EXPECT_EQ(app.control_action_ids()[0].id, "db.increase-query-height");
}

TEST_F(Frame, ResizeMenuChoicesSetTheQueryHeight) {
  CobbleApp app(Session::create(), false);
  // From y 8 to y 208 the editor is 200 high, which is the base for the first step: 200 + 24 =
  // 224.
  app.editor_rect = {8, 8, 400, 208};
  app.resize_menu.menu.open_anchored({8, 208, 400, 218}, {0, 0, 800, 600});
  // Choosing an item only leaves a request; apply_query_height_requests() turns it into a height.
  app.resize_menu.menu.click_item(QueryResizeMenu::Increase);
  app.apply_query_height_requests();
  EXPECT_TRUE(app.query_height_manual);
  EXPECT_EQ(app.query_height, 224) << "the laid-out height plus 24";

  // editor_rect still says 200, so the expected 224 - 24 = 200 shows that the stored height is
  // used. Starting from the rect would give 176.
  app.resize_menu.menu.open_anchored({8, 208, 400, 218}, {0, 0, 800, 600});
  app.resize_menu.menu.click_item(QueryResizeMenu::Decrease);
  app.apply_query_height_requests();
  EXPECT_EQ(app.query_height, 200) << "from the stored height once manual";

  // 200 - 500 would be -300, which is held at 0.
  app.divider.request = QueryHeightRequest{QueryHeightRequest::Adjust{-500}};
  app.apply_query_height_requests();
  EXPECT_EQ(app.query_height, 0) << "never below 0";
  EXPECT_FALSE(app.divider.request) << "taken";

  app.divider.request = QueryHeightRequest{QueryHeightRequest::Automatic{}};
  app.apply_query_height_requests();
  EXPECT_FALSE(app.query_height_manual);

  app.divider.request = QueryHeightRequest{QueryHeightRequest::OpenMenu{}};
  app.apply_query_height_requests();
  EXPECT_TRUE(app.resize_menu.menu.is_open());
  EXPECT_EQ(app.resize_menu.menu.focused_item(), 0u);
}

TEST_F(Frame, ControlEnterRunsTheEditorTextThroughTheGate) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  // The demo may already have run queries, so the test counts from here.
  const size_t history = app.session.history.size();

  write_editor_sql(d->document(), "SELECT 7 AS n");
  // The frame brings the document's text into the editor, whose text the shortcut runs.
  d->frame();
  EXPECT_TRUE(d->key(NamedKey::Enter, kCtrl));
  d->settle();
  EXPECT_EQ(app.session.history.size(), history + 1);
  EXPECT_EQ(app.session.history.back().sql, "SELECT 7 AS n");
  ASSERT_TRUE(app.session.result);
  EXPECT_EQ(app.session.result->columns, std::vector<std::string>{"n"});

  // A destructive statement waits; a second Control+Enter runs it as typed.
  const std::string del = "DELETE FROM genres WHERE 0 -- nothing";
  write_editor_sql(d->document(), del);
  d->frame();
  EXPECT_TRUE(d->key(NamedKey::Enter, kCtrl));
  EXPECT_EQ(app.pending_confirmation, del);
  EXPECT_EQ(app.session.worker.pending(), 0u) << "nothing sent while it waits";
  write_editor_sql(d->document(), "SELECT 1");
  d->frame();
  EXPECT_TRUE(d->key(NamedKey::Enter, kCtrl));
  EXPECT_FALSE(app.pending_confirmation);
  d->settle();
  EXPECT_EQ(app.session.history.back().sql, del) << "the parked text, not the editor's";
  // rfind with position 0 tests for a prefix, so whatever follows the row count in the status is
  // left open.
  EXPECT_EQ(app.session.status.text.rfind("0 rows affected", 0), 0u) << app.session.status.text;

  // Escape discards a parked text.
  write_editor_sql(d->document(), "DROP TABLE genres");
  d->frame();
  d->key(NamedKey::Enter, kCtrl);
  ASSERT_TRUE(app.pending_confirmation);
  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_FALSE(app.pending_confirmation);
  EXPECT_FALSE(d->key(NamedKey::Escape)) << "nothing left to discard: the editor's";
  d->settle();
  // Settling would have let a sent DROP reach the history; the last entry is still the DELETE.
  EXPECT_EQ(app.session.history.back().sql, del);

  // Without the command modifier Enter is the editor's.
  EXPECT_TRUE(d->key(NamedKey::Enter));
  EXPECT_FALSE(app.pending_confirmation);
  // None of the statements written above holds a line break, so this one comes from the plain
  // Enter.
  EXPECT_NE(app.editor.code.text().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace cobble
