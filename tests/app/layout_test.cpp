// The window's geometry: the docked and sliding navigator at the breakpoint,
// its animated reveal on the toolkit's clock, the bands, the editor height
// with its clamps, the tabs and the band metrics measured from the font.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "app/band_metrics.hpp"
#include "brem_ui/core/time.hpp"
#include "doc/editor_text.hpp"
#include "docstore/document.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Rect;
using brem_ui::Size;
using std::chrono::milliseconds;

// A root widget laid out the way the toolkit's frame does it (build the
// tree, compute it at the window size, apply it), on a virtual clock the
// test steps.
class Rig {
 public:
  // The member initialisers read the clock already installed before the body replaces it, so
  // previous_ holds the outer one and not this rig's own.
  explicit Rig(size_t connections = 1)
      : clock_(std::make_shared<brem_ui::time::VirtualClock>()),
        previous_(brem_ui::time::installed_virtual_clock()) {
    // Installed before the app is created, so that time read during its construction already comes
    // from the virtual clock.
    brem_ui::time::install_virtual_clock(clock_);
    // Unsnapped, so that a window 819.9 wide is that wide.
    tree_.set_rounding(false);
    app = std::make_unique<CobbleApp>(Session::create(), false);
    for (size_t i = 0; i < connections; ++i) {
      app->session.connections.push_back(
          ConnectionConfig::create("c" + std::to_string(i), EngineKind::Postgres));
    }
  }
  ~Rig() {
    // app is declared first and would by default be destroyed last. Resetting it here ends it
    // while the virtual clock is still installed and while tree_ and doc_ still exist.
    app.reset();
    brem_ui::time::install_virtual_clock(previous_);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // One layout pass at `size`, `dt` after the previous one.
  void pass(Size size, std::chrono::nanoseconds dt = milliseconds(0)) {
    // The clock moves before the tree is built, so the build, compute and apply steps of one pass
    // share one time. With the default dt of 0 an animation under way stays where it is.
    clock_->advance(dt);
    // The tree is rebuilt from nothing on each pass, so a node id is good only within the pass
    // that made it.
    tree_.clear();
    brem_ui::NodeId node = app->build_layout(tree_);
    tree_.compute_layout(node, size);
    app->apply_layout(tree_, node, {});
  }
  // Passes of 100 ms until the navigator rests (bounded).
  void settle(Size size) {
    // At most 100 passes, 10 s of virtual time. An animation that never rested would end the loop
    // and show up in the caller's checks instead of hanging the test.
    for (int i = 0; i < 100 && app->needs_frame(); ++i) pass(size, milliseconds(100));
  }
  void set_editor_text(const std::string& text) {
    // The text goes into the document first, so that the pull reads it. Callers do this before a
    // pass, and that pass then sizes the automatic editor from the new lines.
    write_editor_sql(doc_, text);
    app->editor.code.bind_text(editor_sql_text(doc_));
    app->editor.code.pull(doc_);
  }

  std::unique_ptr<CobbleApp> app;

 private:
  std::shared_ptr<brem_ui::time::VirtualClock> clock_;
  // Put back by the destructor, so rigs alive at the same time must end in the reverse order of
  // their creation.
  std::shared_ptr<brem_ui::time::VirtualClock> previous_;
  brem_ui::LayoutTree tree_;
  docstore::Document doc_;
};

// Gives n lines for n of 1 or more, and one line for anything less: lines(3) is "SELECT 1", ", 1"
// and ", 2", joined by two newlines.
std::string lines(int n) {
  std::string s = "SELECT 1";
  for (int i = 1; i < n; ++i) s += "\n, " + std::to_string(i);
  return s;
}

// The layout engine works in 32-bit floats.
const double k819_9 = static_cast<float>(819.9);

TEST(Layout, NavigatorShapesAtTheBreakpoint) {
  struct Case {
    const char* name;
    double width;
    NavigatorOverride override_;
    // The numbers are edges (left, top, right, bottom), not sizes: content {268, 0, 820, 800} is
    // 552 wide.
    Rect navigator, content, scrim;
    bool toggle_shown, revealed;
  };
  // A wide window shares its width, so a closed navigator shrinks to zero width at the left edge.
  // A narrow one leaves the content at full width and slides the navigator, which keeps its width
  // and rests at -268 when closed.
  const Case cases[] = {
      {"820 is wide: docked and open by itself",
       820,
       NavigatorOverride::None,
       {0, 0, 268, 800},
       {268, 0, 820, 800},
       {},
       false,
       true},
      {"819.9 is narrow: closed by itself",
       k819_9,
       NavigatorOverride::None,
       {-268, 0, 0, 800},
       {0, 0, k819_9, 800},
       {},
       true,
       false},
      {"narrow and opened: over the content, which is shaded",
       k819_9,
       NavigatorOverride::Open,
       {0, 0, 268, 800},
       {0, 0, k819_9, 800},
       {0, 0, k819_9, 800},
       true,
       true},
      {"wide and closed by the user",
       1280,
       NavigatorOverride::Closed,
       {0, 0, 0, 800},
       {0, 0, 1280, 800},
       {},
       true,
       false},
      {"200 wide: the navigator is only as wide as the window",
       200,
       NavigatorOverride::Open,
       {0, 0, 200, 800},
       {0, 0, 200, 800},
       {0, 0, 200, 800},
       true,
       true},
      {"200 wide and closed: entirely off to the left",
       200,
       NavigatorOverride::None,
       {-200, 0, 0, 800},
       {0, 0, 200, 800},
       {},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, because only an app's first layout jumps to the target. A reused
    // one would still be animating from the case before.
    Rig rig;
    rig.app->navigator_override = c.override_;
    rig.pass({c.width, 800});
    const CobbleApp& app = *rig.app;
    // Exact comparison works for 819.9 because the expected width was itself rounded to a float
    // and widened back to double.
    EXPECT_EQ(app.bounds_rect, (Rect{0, 0, c.width, 800}));
    EXPECT_EQ(app.navigator_rect, c.navigator);
    EXPECT_EQ(app.content_rect, c.content);
    EXPECT_EQ(app.scrim_rect, c.scrim);
    EXPECT_EQ(app.shows_navigator_toggle(), c.toggle_shown);
    EXPECT_EQ(app.navigator_revealed(), c.revealed);
    EXPECT_FALSE(app.needs_frame()) << "the first layout puts the navigator at rest";
  }
}

TEST(Layout, FirstLayoutSnapsThenLaterOnesAnimate) {
  struct Case {
    double width;
    double reveal_before;
    double snapped;
  };
  // Each starting reveal differs from the value expected, so a first layout that left it alone
  // would fail. The 16 ms given to that pass is far too short to get there by animation.
  const Case cases[] = {{1000, 0.3, 1.0}, {700, 0.3, 0.0}, {820, 0.0, 1.0}, {819.9, 1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Rig rig;
    rig.app->navigator_reveal = c.reveal_before;
    rig.pass({c.width, 800}, milliseconds(16));
    EXPECT_EQ(rig.app->navigator_reveal, c.snapped);
    // The breakpoint itself counts as wide: 820 is not narrow, 819.9 is.
    EXPECT_EQ(rig.app->navigator_was_narrow, c.width < 820);

    // From now on a change of target moves it gradually.
    rig.app->toggle_navigator(rig.app->is_narrow());
    // One 16 ms frame covers about a fifth of the way: a reveal of 1 falls to about 0.8 and a
    // reveal of 0 rises to about 0.2, both strictly between the ends.
    rig.pass({c.width, 800}, milliseconds(16));
    EXPECT_GT(rig.app->navigator_reveal, 0.0);
    EXPECT_LT(rig.app->navigator_reveal, 1.0);
    EXPECT_TRUE(rig.app->needs_frame());
  }
}

TEST(Layout, RevealStepsFollowTheClockWithLongPausesCapped) {
  struct Case {
    const char* name;
    double from;
    std::chrono::nanoseconds dt;
    double expected;
  };
  const double after_100ms = std::exp(-1.4);
  // The target is 0, so the reveal is itself the distance left, and each step multiplies it by
  // exp(-14 × seconds), with the seconds capped at 0.1. For the snap, 0.00105 × 0.799 is about
  // 0.00084, under 0.001, and becomes 0; 0.0015 × 0.986 is about 0.00148 and stays.
  const Case cases[] = {
      {"one 16 ms frame", 1.0, milliseconds(16), std::exp(-14 * 0.016)},
      {"100 ms", 1.0, milliseconds(100), after_100ms},
      {"a 1 s pause moves as far as 100 ms", 1.0, milliseconds(1000), after_100ms},
      {"no time passed, no movement", 1.0, milliseconds(0), 1.0},
      {"within 0.001 of the target it snaps", 0.00105, milliseconds(16), 0.0},
      {"just outside the snap it keeps moving", 0.0015, milliseconds(1), 0.0015 * std::exp(-0.014)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Uses up the first-layout snap. Without this pass the one below would jump to the target
    // whatever dt was.
    rig.pass({1280, 800});
    rig.app->navigator_override = NavigatorOverride::Closed;
    rig.app->navigator_reveal = c.from;
    rig.pass({1280, 800}, c.dt);
    EXPECT_NEAR(rig.app->navigator_reveal, c.expected, 1e-12);
    // The docked navigator shows that part of its width, and the content the rest.
    EXPECT_NEAR(rig.app->navigator_rect.x1, 268 * c.expected, 1e-9);
    // Compared exactly, since the two share one edge: no gap or overlap may appear while the
    // navigator moves.
    EXPECT_EQ(rig.app->content_rect.x0, rig.app->navigator_rect.x1);
  }
}

TEST(Layout, CrossingTheBreakpointHandsTheNavigatorBackToTheAutomaticRule) {
  struct Case {
    const char* name;
    double from_width;
    NavigatorOverride override_;
    double to_width;
    NavigatorOverride override_after;
    double reveal_after;
  };
  // The override is dropped only when the two widths lie on different sides of 820. Going from
  // 1280 to 820 stays on the wide side and keeps it, as does 819.9 to 300 on the narrow side.
  const Case cases[] = {
      {"closed by the user, made narrow: stays closed", 1280, NavigatorOverride::Closed, 700,
       NavigatorOverride::None, 0.0},
      {"opened on a narrow window, made wide: docked open", 700, NavigatorOverride::Open, 1280,
       NavigatorOverride::None, 1.0},
      {"open wide, made narrow: closes", 1280, NavigatorOverride::Open, 819.9,
       NavigatorOverride::None, 0.0},
      {"closed wide, made wider: still the user's choice", 1280, NavigatorOverride::Closed, 820,
       NavigatorOverride::Closed, 0.0},
      {"open narrow, made narrower: still open", 819.9, NavigatorOverride::Open, 300,
       NavigatorOverride::Open, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.app->navigator_override = c.override_;
    rig.pass({c.from_width, 800});
    rig.pass({c.to_width, 800}, milliseconds(16));
    // Checked before settling: the override has to go in the very pass that crosses, not once the
    // animation ends.
    EXPECT_EQ(rig.app->navigator_override, c.override_after);
    rig.settle({c.to_width, 800});
    // Exact equality holds at rest because the last 0.001 is snapped, not approached forever.
    EXPECT_EQ(rig.app->navigator_reveal, c.reveal_after);
  }
}

TEST(Layout, ToggleFlipsWhatTheNavigatorShowsNow) {
  struct Case {
    bool narrow;
    NavigatorOverride before;
    bool auto_open;
    NavigatorOverride after;
  };
  // The automatic setting counts only on a wide window without an override. In the third row it is
  // true, yet a narrow window starts closed, so the toggle opens it. With an override set, the
  // toggle simply reverses that.
  const Case cases[] = {
      {false, NavigatorOverride::None, true, NavigatorOverride::Closed},
      {false, NavigatorOverride::None, false, NavigatorOverride::Open},
      {true, NavigatorOverride::None, true, NavigatorOverride::Open},
      {true, NavigatorOverride::Open, true, NavigatorOverride::Closed},
      {false, NavigatorOverride::Closed, true, NavigatorOverride::Open},
      {true, NavigatorOverride::Closed, false, NavigatorOverride::Open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "narrow " << c.narrow << ", override "
                                      << static_cast<int>(c.before) << ", auto " << c.auto_open);
    CobbleApp app(Session::create(), false);
    app.navigator_override = c.before;
    app.navigator_auto_open = c.auto_open;
    app.toggle_navigator(c.narrow);
    EXPECT_EQ(app.navigator_override, c.after);
  }
}

TEST(Layout, RevealedAndToggleShownWhileTheDockedNavigatorMoves) {
  struct Case {
    double reveal;
    bool revealed, toggle_shown;
  };
  // Revealed means strictly more than half, so 0.5 is not. The toggle stays hidden until the
  // navigator is visibly short of fully open: 0.9995 still counts as open, 0.998 does not.
  const Case cases[] = {{1.0, true, false},   {0.9995, true, false}, {0.998, true, true},
                        {0.5001, true, true}, {0.5, false, true},    {0.0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reveal);
    Rig rig;
    rig.pass({1280, 800});
    // No pass follows, since it would move the reveal towards its target. Both queries must answer
    // from the value set here.
    rig.app->navigator_reveal = c.reveal;
    EXPECT_EQ(rig.app->navigator_revealed(), c.revealed);
    EXPECT_EQ(rig.app->shows_navigator_toggle(), c.toggle_shown);
  }
}

TEST(Layout, SchemaTreeSitsBelowTheConnectionRows) {
  struct Case {
    size_t connections;
    double top;
  };
  // Each further row adds 44: from one to three, 122 + 2 × 44 = 210. No connections puts the tree
  // lower than one does, so zero does not fit that line and needs its own case.
  for (const Case& c : {Case{0, 130}, Case{1, 122}, Case{3, 210}}) {
    SCOPED_TRACE(c.connections);
    Rig rig(c.connections);
    rig.pass({1280, 800});
    EXPECT_EQ(rig.app->schema_tree.rect, (Rect{0, c.top, 268, 800}));
  }
  // Sliding in on a narrow window, the tree moves with the navigator.
  Rig rig;
  rig.app->navigator_override = NavigatorOverride::Open;
  rig.pass({700, 800});
  rig.app->navigator_override = NavigatorOverride::Closed;
  rig.pass({700, 800}, milliseconds(100));
  EXPECT_LT(rig.app->schema_tree.rect.x0, 0);
  EXPECT_EQ(rig.app->schema_tree.rect.x0, rig.app->navigator_rect.x0);
  // On a narrow window the tree keeps its full width while it slides out; only a docked navigator
  // narrows.
  EXPECT_EQ(rig.app->schema_tree.rect.x1 - rig.app->schema_tree.rect.x0, 268);
}

TEST(Layout, QueryTabBandsStackFromTheTopBarDown) {
  Rig rig;
  rig.pass({1280, 800});
  // Called after the pass with none following, so the call itself has to lay the bands out again.
  rig.app->set_query_height(true, 200);
  const CobbleApp& app = *rig.app;
  // Docked navigator: the content starts at 268; T 38, B 40, R 26.
  EXPECT_EQ(app.toolbar_rect, (Rect{268, 38, 1280, 78}));
  // Insets of 8 at both sides and the bottom give 276, 1272 and 792. Downwards, 78 + 200 = 278,
  // the divider's 10 makes 288 and the header's 26 makes 314.
  EXPECT_EQ(app.editor_rect, (Rect{276, 78, 1272, 278}));
  EXPECT_EQ(app.divider_rect, (Rect{276, 278, 1272, 288}));
  EXPECT_EQ(app.results_header_rect, (Rect{276, 288, 1272, 314}));
  EXPECT_EQ(app.results_rect, (Rect{276, 314, 1272, 792}));
  EXPECT_EQ(app.query_grid.viewport, app.results_rect);
  EXPECT_EQ(app.divider.rect, app.divider_rect);
  EXPECT_EQ(app.divider.height, 200);
  EXPECT_FALSE(app.divider.automatic);
  EXPECT_EQ(app.editor.code.rect(), app.editor_rect);
}

TEST(Layout, EditorHeightIsClampedToTheSpaceLeft) {
  enum class Kind { Fits, Minimum, Maximum, Exact };
  struct Case {
    const char* name;
    double window_height;
    bool manual;
    double stored;  // manual height
    int text_lines;
    Kind kind;
    double exact;  // for Kind::Exact
  };
  // At 800 high the space left is 800 − 78 − 10 − 26 − 64 = 622.
  const Case cases[] = {
      {"automatic: the text plus two lines", 800, false, 0, 4, Kind::Fits, 0},
      {"automatic, one line: still above three lines", 800, false, 0, 1, Kind::Fits, 0},
      {"automatic, a long text: all the space left", 800, false, 0, 200, Kind::Maximum, 0},
      {"manual, small: three lines at the least", 800, true, 10, 4, Kind::Minimum, 0},
      {"manual, large: all the space left", 800, true, 5000, 4, Kind::Maximum, 0},
      {"manual in range", 800, true, 300, 4, Kind::Exact, 300},
      {"too short for three lines: all of it", 200, false, 0, 4, Kind::Exact, 22},
      {"nothing left", 178, true, 300, 4, Kind::Exact, 0},
      {"less than nothing left: height 0", 150, false, 0, 4, Kind::Exact, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.set_editor_text(lines(c.text_lines));
    rig.pass({1280, c.window_height});
    rig.app->set_query_height(c.manual, c.stored);
    // Read from the editor after the pass, so the expected heights follow the font's measurements
    // and not a fixed number.
    const double line = rig.app->editor.code.line_height();
    const double avail = c.window_height - 78 - 10 - 26 - 64;
    double expected = c.exact;
    switch (c.kind) {
      case Kind::Fits:
        expected = rig.app->editor.code.content_height(line, avail) + 2 * line;
        // These two keep the case honest: the fitted height must lie strictly between both clamps,
        // or the case would no longer test the fit.
        ASSERT_GT(expected, 3 * line);
        ASSERT_LT(expected, avail);
        break;
      case Kind::Minimum:
        expected = 3 * line;
        break;
      case Kind::Maximum:
        expected = avail;
        break;
      case Kind::Exact:
        break;
    }
    EXPECT_DOUBLE_EQ(rig.app->editor_rect.height(), expected);
    EXPECT_DOUBLE_EQ(rig.app->divider.height, expected);
    EXPECT_EQ(rig.app->divider.automatic, !c.manual);
    EXPECT_EQ(rig.app->query_height, c.stored) << "the clamp is not stored";
  }
}

TEST(Layout, IncreaseAtTheMaximumRaisesTheStoredHeightOnly) {
  Rig rig;
  rig.set_editor_text(lines(200));
  rig.pass({1280, 800});
  CobbleApp& app = *rig.app;
  ASSERT_EQ(app.editor_rect.height(), 622);

  // Applies the request by hand, as no frame runs between the choices, so the heights can be
  // checked straight after each one.
  auto choose = [&](size_t item) {
    app.open_resize_menu();
    app.resize_menu.menu.click_item(item);
    app.apply_query_height_requests();
  };
  choose(QueryResizeMenu::Increase);
  // Choosing Increase in automatic mode also switches to manual. The step is 24: 622 + 24 = 646.
  EXPECT_TRUE(app.query_height_manual);
  EXPECT_EQ(app.query_height, 646) << "from the shown height";
  choose(QueryResizeMenu::Increase);
  EXPECT_EQ(app.query_height, 670) << "from the stored height";
  EXPECT_EQ(app.editor_rect.height(), 622);
  // The divider reports the height shown, not the 670 stored.
  EXPECT_EQ(app.divider.value_text(), "Manual, 622 pixels");
  choose(QueryResizeMenu::Decrease);
  // Counted down from the stored 670. Starting from the shown 622 would have given 598.
  EXPECT_EQ(app.query_height, 646);
  EXPECT_EQ(app.editor_rect.height(), 622) << "still above what fits";

  // A taller window shows the stored height.
  rig.pass({1280, 900});
  // The space left is now 900 − 178 = 722, so the stored 646 fits unclamped.
  EXPECT_EQ(app.editor_rect.height(), 646);

  choose(QueryResizeMenu::ResetAutomatic);
  EXPECT_FALSE(app.query_height_manual);
  EXPECT_EQ(app.editor_rect.height(), 722) << "the long text fills what is left";
  EXPECT_EQ(app.divider.value_text(), "Automatic, 722 pixels");
}

TEST(Layout, OtherTabsLayOutOnlyWhatTheyShow) {
  Rig rig;
  rig.pass({1280, 800});
  rig.app->set_query_height(true, 200);
  // A copy, to compare with after the navigator has moved.
  const Rect editor = rig.app->editor_rect;

  rig.app->set_tab(WorkspaceTab::Data);
  EXPECT_EQ(rig.app->data_grid.viewport, (Rect{276, 78, 1272, 792}));
  rig.app->navigator_override = NavigatorOverride::Closed;
  rig.pass({1280, 800}, milliseconds(1000));
  // The pause counts as 100 ms, so the navigator is only part closed and the content's left edge
  // has moved from 268 to about 66. An editor laid out again would have moved with it, which gives
  // the checks below their force.
  EXPECT_EQ(rig.app->data_grid.viewport.x0, 8 + rig.app->content_rect.x0);

  rig.app->set_tab(WorkspaceTab::Structure);
  EXPECT_EQ(rig.app->editor_rect, editor) << "the Query tab's rects are left as they were";
  EXPECT_EQ(rig.app->editor.code.rect(), editor);
}

TEST(Layout, EnteringTheDataTabBrowsesTheSelectedTable) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  ASSERT_TRUE(app.session.selected_table);
  // An idle worker is the starting point, so the single pending job counted after the switch can
  // only come from entering the tab.
  ASSERT_EQ(app.session.worker.pending(), 0u);
  app.set_tab(WorkspaceTab::Data);
  EXPECT_EQ(app.session.tab, WorkspaceTab::Data);
  EXPECT_EQ(app.session.worker.pending(), 1u);
  d->settle();
  EXPECT_TRUE(app.session.table_page);
  app.set_tab(WorkspaceTab::Structure);
  EXPECT_EQ(app.session.worker.pending(), 0u) << "only Data asks for a page";
}

TEST(BandMetrics, MeasuredFromTheFontWithFloors) {
  brem_ui::TextRenderer text;
  // Measured here with the same renderer that is passed to the function, so the expected bands
  // hold for whatever height the font has.
  const double h13 = text.measure("Ag", 13).height;
  const double h12 = text.measure("Ag", 12).height;
  struct Case {
    float spacing;
    BandMetrics expected;
  };
  const Case cases[] = {
      // The toolkit's spacing with its font: every band on its floor.
      {4, BandMetrics{}},
      {12,
       {.top_bar = h13 + 36, .toolbar = 40, .results_header = 26, .control = h13 + 24, .gap = 6}},
      {0, BandMetrics{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    brem_ui::Theme theme = brem_ui::Theme::light();
    theme.spacing = c.spacing;
    EXPECT_EQ(measure_band_metrics(text, theme), c.expected);
  }
  // The row with spacing 12 expects a header of 26 and a toolbar of 40, which holds only while the
  // text is under 16 high at size 12 and under 18 at size 13. A taller font fails here with the
  // cause named.
  ASSERT_LT(h12 + 10, 26) << "the font measures as the floors above assume";
  ASSERT_LT(h13 + 22, 40);
}

TEST(BandMetrics, AChangeIsLaidOutBeforeTheFrameIsPainted) {
  auto d = launch({.width = 1280});
  CobbleApp& app = app_of(*d);
  d->frame();
  // The default-constructed metrics are the floors, and the top bar's is 38.
  EXPECT_EQ(app.band_metrics(), BandMetrics{});
  EXPECT_EQ(app.toolbar_rect.y0, 38);

  // The first painted frame also has the editor's measured line height.
  const double line = app.editor.code.line_height();
  EXPECT_NE(line, 13.5 * 1.25) << "measured by now";
  EXPECT_DOUBLE_EQ(app.editor_rect.height(), app.editor.code.content_height(line, 0) + 2 * line);

  brem_ui::Theme theme = brem_ui::Theme::light();
  theme.spacing = 12;
  d->runtime().set_theme(theme);
  d->frame();
  const double t = d->text().measure("Ag", 13).height + 36;
  EXPECT_EQ(app.top_bar_height, t);
  // The top bar is the control plus one spacing of 12, so the control is the text height plus 24.
  EXPECT_EQ(app.control_height, t - 12);
  // Layout ran before painting (it ran with the old bands first).
  EXPECT_EQ(app.toolbar_rect.y0, t);
  // The toolbar stays on its floor of 40, so the editor moves down by exactly what the top bar
  // gained.
  EXPECT_EQ(app.editor_rect.y0, t + 40);
  EXPECT_EQ(app.editor.code.rect(), app.editor_rect);

  // Unchanged metrics lay nothing out again.
  app.editor_rect = {};
  // The emptied rect serves as a marker: a layout run by this call would fill it in again.
  EXPECT_FALSE(app.update_band_metrics(app.band_metrics()));
  EXPECT_EQ(app.editor_rect, Rect{});
}

}  // namespace
}  // namespace cobble
