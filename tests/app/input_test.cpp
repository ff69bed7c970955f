// Pointer and keyboard input of the window, driven through the headless
// driver. Every click is aimed at a rect the last painted frame recorded (a
// hit list of the root widget, or a text it drew), never at a fixed point.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "actions/db_action.hpp"
#include "app/snippets.hpp"
#include "brem_ui/services/action_host.hpp"
#include "doc/editor_text.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Modifiers;
using brem_ui::NamedKey;
using brem_ui::Point;
using brem_ui::PointerButton;
using brem_ui::Rect;

Point centre(const Rect& r) {
  return r.center();
}

const Modifiers kControl{.control = true};
const Modifiers kShift{.shift = true};

class Input : public CleanEnvironment {
 protected:
  // The demo workspace (or another start mode) at `width` × 800, settled.
  CobbleApp& open(double width = 1280, std::vector<std::string> args = {}) {
    d.reset();  // one driver at a time: each installs its own clock
    d = launch({.args = std::move(args), .width = width});
    d->settle();
    return app();
  }
  CobbleApp& app() { return app_of(*d); }

  // Where a text was drawn in the last frame: a point just inside its top-left.
  std::optional<Point> text_point(std::string_view text, double size = 0) {
    for (const brem_ui::TextRun* r : d->scene().texts()) {
      if (r->text == text && (size == 0 || r->size == size)) {
        return Point{r->origin().x + 2, r->origin().y + r->extent.height / 2};
      }
    }
    return std::nullopt;
  }
  bool drew(std::string_view text) { return text_point(text).has_value(); }

  // Replaces the editor's text as another writer of the document would.
  void write_sql(std::string_view sql) {
    write_editor_sql(d->document(), sql);
    d->frame();
  }
  void run_sql_and_wait(std::string_view sql) {
    write_sql(sql);
    d->key(NamedKey::Enter, kControl);
    d->settle();
  }
  void click_tab(WorkspaceTab tab) {
    for (const TabHit& hit : app().tab_hits) {
      if (hit.tab == tab) d->click(centre(hit.rect));
    }
    d->settle();
  }

  std::unique_ptr<brem_ui::headless::Driver> d;
};

// ---- Shortcuts ----

TEST_F(Input, ControlEnterRunsTheParkedStatementElseTheEditorThroughTheGate) {
  CobbleApp& a = open();
  // Without a parked statement the editor's text meets the gate.
  write_sql("DELETE FROM playlists_missing");
  EXPECT_TRUE(d->key(NamedKey::Enter, kControl));
  EXPECT_EQ(a.pending_confirmation, "DELETE FROM playlists_missing");
  EXPECT_EQ(a.session.worker.pending(), 0u) << "parked, not run";

  // With one, it runs as parked although the editor now holds other SQL.
  write_sql("SELECT 1");
  const uint64_t before = a.session.result_generation;
  EXPECT_TRUE(d->key(NamedKey::Enter, Modifiers{.super = true}));
  EXPECT_FALSE(a.pending_confirmation);
  d->settle();
  EXPECT_EQ(a.session.result_generation, before) << "the failing parked DELETE ran";
  EXPECT_EQ(a.session.status.kind, SessionStatus::Error);
  EXPECT_NE(a.session.status.text.find("playlists_missing"), std::string::npos)
      << a.session.status.text;

  // Plain Enter is no shortcut: it goes to the editor.
  EXPECT_FALSE(a.pending_confirmation);
}

TEST_F(Input, AHeldControlEnterOpensTheDialogAndItsRepeatsNeverConfirmIt) {
  CobbleApp& a = open();
  using brem_ui::ElementState;
  using brem_ui::Key;
  using brem_ui::KeyEvent;
  auto enter = [&](ElementState state, bool repeat) {
    return d->send(KeyEvent{Key::named(NamedKey::Enter), state, repeat}, kControl);
  };
  write_sql("DELETE FROM playlist_track");
  const uint64_t before = a.session.result_generation;
  // Held down: the first press parks, the auto-repeat that follows is the
  // shortcut's, and it neither confirms nor reaches the editor.
  EXPECT_TRUE(enter(ElementState::Pressed, false));
  ASSERT_EQ(a.pending_confirmation, "DELETE FROM playlist_track");
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(enter(ElementState::Pressed, true));
    ASSERT_EQ(a.session.worker.pending(), 0u) << "repeat " << i << " confirmed the dialog";
    ASSERT_TRUE(a.pending_confirmation) << "repeat " << i;
    d->frame();
  }
  enter(ElementState::Released, false);
  EXPECT_EQ(a.pending_confirmation, "DELETE FROM playlist_track");
  EXPECT_EQ(a.editor.code.text(), "DELETE FROM playlist_track");

  // A repeat runs nothing and parks nothing without a dialog either.
  a.pending_confirmation.reset();
  write_sql("SELECT 1");
  EXPECT_TRUE(enter(ElementState::Pressed, true));
  d->settle();
  EXPECT_EQ(a.session.result_generation, before);
  write_sql("DELETE FROM playlist_track WHERE 1 = 0");
  EXPECT_TRUE(enter(ElementState::Pressed, true));
  EXPECT_FALSE(a.pending_confirmation);

  // Only a new press confirms.
  EXPECT_TRUE(enter(ElementState::Pressed, false));
  ASSERT_EQ(a.pending_confirmation, "DELETE FROM playlist_track WHERE 1 = 0");
  EXPECT_TRUE(enter(ElementState::Pressed, false));
  EXPECT_FALSE(a.pending_confirmation);
  EXPECT_EQ(a.session.worker.pending(), 1u);
  d->settle();
}

TEST_F(Input, ControlNOpensTheFormButControlShiftNAndPlainNDoNot) {
  struct Case {
    const char* name;
    std::string character;
    Modifiers modifiers;
    bool opens;
  };
  for (const Case& c : {
           Case{"Control+N", "n", kControl, true},
           Case{"Super+N", "n", Modifiers{.super = true}, true},
           Case{"Control+Shift+N", "N", Modifiers{.shift = true, .control = true}, false},
           Case{"N alone", "n", Modifiers{}, false},
       }) {
    CobbleApp& a = open();
    d->key_char(c.character, c.modifiers);
    EXPECT_EQ(a.connection_form.is_open, c.opens) << c.name;
  }
}

TEST_F(Input, WhileTheFormIsOpenClicksAndKeysGoToTheFormAlone) {
  CobbleApp& a = open(1280, {"--confirm"});
  ASSERT_TRUE(a.pending_confirmation);
  d->key_char("n", kControl);
  ASSERT_TRUE(a.connection_form.is_open);
  d->frame();

  // Escape is the form's (it closes), not the confirmation's.
  d->key(NamedKey::Escape);
  EXPECT_FALSE(a.connection_form.is_open);
  EXPECT_TRUE(a.pending_confirmation);
  // Control+Enter would release the confirmation; the form saves instead.
  d->key_char("n", kControl);
  const size_t connections = a.session.connections.size();
  d->key(NamedKey::Enter, kControl);
  EXPECT_TRUE(a.pending_confirmation);
  EXPECT_FALSE(a.connection_form.is_open);
  EXPECT_EQ(a.session.connections.size(), connections + 1);

  // The Data tab's rect lies under the form's shade: the form has the click.
  d->key_char("n", kControl);
  d->frame();
  click_tab(WorkspaceTab::Data);
  EXPECT_EQ(a.session.tab, WorkspaceTab::Query);
}

// ---- Escape ----

TEST_F(Input, EscapeDropsTheConfirmationThenClosesTheSnippetsThenTheNavigator) {
  CobbleApp& a = open(700, {"--confirm"});
  ASSERT_TRUE(a.pending_confirmation);
  ASSERT_TRUE(a.is_narrow());
  // The dialog does not hold clicks that miss its buttons.
  d->click(centre(a.snippets_button_rect));
  ASSERT_TRUE(a.snippets_open);
  d->frame();
  d->click(centre(a.navigator_toggle_rect));
  ASSERT_EQ(a.navigator_override, NavigatorOverride::Open);
  d->settle();

  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_FALSE(a.pending_confirmation);
  EXPECT_TRUE(a.snippets_open);
  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_FALSE(a.snippets_open);
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Open);
  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Closed);
  // Nothing left of the window's own: the fourth is the editor's, which
  // does nothing with it.
  EXPECT_FALSE(d->key(NamedKey::Escape));
}

// ---- Tabs, toolbar, snippets, grid header ----

TEST_F(Input, TabClicksSwitchAndEnteringDataBrowsesTheSelectedTable) {
  // Physical positions are scaled back to the logical ones painting used.
  for (double scale : {1.0, 2.0}) {
    d.reset();
    d = launch({.width = 1280, .scale = scale});
    d->settle();
    CobbleApp& a = app();
    ASSERT_TRUE(a.session.selected_table);
    click_tab(WorkspaceTab::Data);
    EXPECT_EQ(a.session.tab, WorkspaceTab::Data) << scale;
    ASSERT_TRUE(a.session.table_page);
    EXPECT_GT(a.session.table_page->rows.size(), 0u);
    click_tab(WorkspaceTab::Structure);
    EXPECT_EQ(a.session.tab, WorkspaceTab::Structure) << scale;
    click_tab(WorkspaceTab::Query);
    EXPECT_EQ(a.session.tab, WorkspaceTab::Query) << scale;
  }
}

TEST_F(Input, ASnippetRowWritesItsSqlIntoTheDocumentAndRunRunsIt) {
  CobbleApp& a = open();
  d->click(centre(a.snippets_button_rect));
  ASSERT_TRUE(a.snippets_open);
  d->frame();
  const std::optional<Point> row = text_point(kSnippets[4].title);
  ASSERT_TRUE(row) << "the list was painted";
  EXPECT_TRUE(d->click(*row));
  EXPECT_FALSE(a.snippets_open);
  EXPECT_EQ(read_editor_sql(d->document()), kSnippets[4].sql);
  EXPECT_EQ(a.editor.code.text(), kSnippets[4].sql) << "the editor pulled it at once";

  d->frame();
  const uint64_t before = a.session.result_generation;
  d->click(centre(a.run_button_rect));
  d->settle();
  EXPECT_EQ(a.session.result_generation, before + 1);
  ASSERT_TRUE(a.session.result);
  ASSERT_EQ(a.session.result->columns.size(), 2u);
  EXPECT_EQ(a.session.result->columns[1], "tracks");

  // A click beside the open list closes it and goes on to what lies there.
  d->click(centre(a.snippets_button_rect));
  d->frame();
  a.editor.set_focused(false);
  d->click({a.editor_rect.x1 - 20, a.editor_rect.y0 + 10});
  EXPECT_FALSE(a.snippets_open);
  EXPECT_TRUE(a.editor.code.is_focused()) << "the editor had the click";
}

TEST_F(Input, HeaderClicksSortAscendingThenDescending) {
  CobbleApp& a = open();
  ASSERT_TRUE(a.session.result);
  d->frame();
  const std::optional<Point> artist = text_point("artist", 13);
  ASSERT_TRUE(artist);
  d->click(*artist);
  EXPECT_EQ(a.query_grid.sort_column, 1u);
  EXPECT_TRUE(a.query_grid.ascending);
  d->frame();
  d->click(*text_point("artist \xE2\x96\xB2", 13));
  EXPECT_FALSE(a.query_grid.ascending);

  // The same on the Data tab, with the browsed page.
  click_tab(WorkspaceTab::Data);
  ASSERT_TRUE(a.session.table_page);
  const std::string& first = a.session.table_page->columns.at(0);
  d->click(*text_point(first, 13));
  EXPECT_EQ(a.data_grid.sort_column, 0u);
}

// ---- The confirmation's buttons ----

TEST_F(Input, TheConfirmationsButtonsWorkOnTheDataTabToo) {
  struct Case {
    const char* name;
    bool run;
  };
  for (const Case& c : {Case{"Cancel", false}, Case{"Run", true}}) {
    CobbleApp& a = open();
    click_tab(WorkspaceTab::Data);
    run_sql_and_wait("CREATE TABLE clicked (x)");
    ASSERT_EQ(a.pending_confirmation, "CREATE TABLE clicked (x)") << c.name;
    d->frame();
    ASSERT_FALSE(a.confirm_run_rect.is_empty()) << "the dialog is painted off the Query tab";
    const uint64_t before = a.session.result_generation;
    d->click(centre(c.run ? a.confirm_run_rect : a.confirm_cancel_rect));
    d->settle();
    EXPECT_FALSE(a.pending_confirmation) << c.name;
    EXPECT_EQ(a.session.result_generation, before + (c.run ? 1 : 0)) << c.name;
    EXPECT_EQ(a.session.tab, WorkspaceTab::Data) << c.name;
  }
}

// ---- Wheel ----

TEST_F(Input, WheelMovesWholeRowsAndShiftMovesOnlySideways) {
  CobbleApp& a = open(700);
  // More rows and wider columns than the window shows.
  run_sql_and_wait("SELECT a.name, '" + std::string(40, 'x') + "' AS wide_one, '" +
                   std::string(40, 'y') + "' AS wide_two, b.name AS other FROM tracks a, tracks b");
  ASSERT_TRUE(a.session.result) << a.session.status.text;
  d->frame();
  ResultGrid& g = a.query_grid;
  ASSERT_GT(a.session.result->rows.size(), g.visible_rows() + 12) << a.session.status.text;
  ASSERT_GT(g.max_scroll_x(), 100.0) << "the columns overflow the narrow window";
  d->move(centre(g.viewport));

  // Two lines down: six rows.
  EXPECT_TRUE(d->wheel_lines(0, -2));
  ASSERT_EQ(g.first_visible_row, 6u);
  struct Case {
    const char* name;
    double dy_pixels;
    int64_t rows;
  };
  for (const Case& c : {
           Case{"7 px is 0.29 lines: no row", 7, 0},
           Case{"8 px is a third of a line: one row up", 8, -1},
           Case{"-8 px: one row down", -8, 1},
           Case{"24 px is a line: three rows up", 24, -3},
       }) {
    const size_t before = g.first_visible_row;
    EXPECT_TRUE(d->wheel_pixels(0, c.dy_pixels)) << c.name;
    EXPECT_EQ(static_cast<int64_t>(g.first_visible_row) - static_cast<int64_t>(before), c.rows)
        << c.name;
  }

  // Shift turns the wheel sideways, 40 px a line, and never moves rows.
  const size_t rows = g.first_visible_row;
  EXPECT_TRUE(d->wheel_lines(0, -2, kShift));
  EXPECT_EQ(g.first_visible_row, rows);
  EXPECT_EQ(g.scroll_x, 80.0);
  EXPECT_TRUE(d->wheel_pixels(0, -300, kShift));
  EXPECT_EQ(g.first_visible_row, rows);
  EXPECT_EQ(g.scroll_x, std::min(80.0 + 40 * 12.5, g.max_scroll_x()));

  // A sideways turn that reveals the left moves back towards the first
  // column, as Shift with the wheel turned away does.
  const double x = g.scroll_x;
  EXPECT_TRUE(d->wheel_pixels(30, 0));
  EXPECT_EQ(g.scroll_x, x - 30);
  EXPECT_TRUE(d->wheel_lines(-1, 0));
  EXPECT_EQ(g.scroll_x, std::min(x - 30 + 40, g.max_scroll_x()));
  EXPECT_EQ(g.first_visible_row, rows);
}

TEST_F(Input, WheelOverTheNavigatorScrollsTheTreeAndOverNothingIsLeftAlone) {
  CobbleApp& a = open();
  SchemaTree& tree = a.schema_tree;
  ASSERT_GT(tree.rows.size(), 3u);
  // Open every table, so the list is longer than the navigator.
  for (int i = 0; i < 8 && tree.rows.size() <= tree.visible_rows() + 3; ++i) {
    for (const TreeRow& row : tree.rows) {
      if (const auto* t = std::get_if<TreeRow::Table>(&row.v))
        tree.toggle_table({t->schema, t->table});
    }
    d->frame();
  }
  ASSERT_GT(tree.rows.size(), tree.visible_rows() + 3);
  d->move(centre(tree.rect));
  EXPECT_TRUE(d->wheel_lines(0, -1));
  EXPECT_EQ(tree.scroll, 3u);
  EXPECT_TRUE(d->wheel_pixels(0, 7));
  EXPECT_EQ(tree.scroll, 3u);
  EXPECT_TRUE(d->wheel_pixels(0, 8));
  EXPECT_EQ(tree.scroll, 2u);

  // The toolbar is neither grid nor tree.
  d->move(centre(a.toolbar_rect));
  EXPECT_FALSE(d->wheel_lines(0, -1));
}

// ---- The divider ----

TEST_F(Input, ADividerDragReleasedOverTheGridKeepsTheLastMovedHeight) {
  CobbleApp& a = open();
  d->frame();
  const Point start = centre(a.divider_rect);
  const double height = a.editor_rect.height();
  EXPECT_EQ(d->cursor_at(start), brem_ui::CursorShape::RowResize);
  d->move(start);
  EXPECT_TRUE(d->press());
  EXPECT_TRUE(a.divider_drag);
  EXPECT_TRUE(a.captures_input()) << "the pointer stays with the window";
  EXPECT_TRUE(a.divider.focused);
  EXPECT_FALSE(a.editor.code.is_focused());

  d->move({start.x, start.y + 30});
  EXPECT_EQ(a.editor_rect.height(), height + 30);
  // On into the result grid: the editor stops at its tallest and the
  // pointer leaves the divider behind; released there.
  const Point over_grid{start.x, a.bounds_rect.y1 - 20};
  d->move(over_grid);
  d->frame();
  ASSERT_TRUE(a.query_grid.viewport.contains(over_grid));
  ASSERT_FALSE(a.divider_rect.contains(over_grid));
  EXPECT_TRUE(d->release());
  EXPECT_FALSE(a.divider_drag);
  EXPECT_FALSE(a.captures_input());
  EXPECT_TRUE(a.query_height_manual);
  const double last = height + (over_grid.y - start.y);
  EXPECT_EQ(a.query_height, last) << "where the pointer was last moved, above what fits";
  EXPECT_LT(a.editor_rect.height(), last);

  // Once released, moving changes nothing.
  d->move({start.x, start.y + 10});
  EXPECT_EQ(a.query_height, last);

  // Losing the window's focus ends a drag too.
  d->frame();
  d->move(centre(a.divider_rect));
  d->press();
  ASSERT_TRUE(a.divider_drag);
  d->window_focus(false);
  EXPECT_FALSE(a.divider_drag);
}

// Once interrupted, a drag is over: plain moves afterwards never resize the
// editor, whatever came in between.
TEST_F(Input, ADividerDragEndsWithAnyReleaseATabChangeOrTheFormOpened) {
  struct Case {
    const char* name;
    std::function<void(brem_ui::headless::Driver&)> interrupt;  // between press and release
    std::function<void(brem_ui::headless::Driver&)> back;  // after the release, to the Query tab
  };
  const auto tab = [](const char* id) {
    return [id](brem_ui::headless::Driver& driver) {
      driver.semantic(id, brem_ui::SemanticAction::of(brem_ui::ActionKind::Activate));
    };
  };
  for (const Case& c : {
           Case{"a tab change by a semantic action", tab("db.tab:data"), tab("db.tab:query")},
           Case{"the connection form opened by Control+N",
                [](brem_ui::headless::Driver& driver) { driver.key_char("n", kControl); },
                [](brem_ui::headless::Driver& driver) { driver.key(NamedKey::Escape); }},
       }) {
    SCOPED_TRACE(c.name);
    CobbleApp& a = open();
    d->frame();
    const Point start = centre(a.divider_rect);
    d->move(start);
    ASSERT_TRUE(d->press());
    ASSERT_TRUE(a.divider_drag);
    c.interrupt(*d);
    d->settle();
    d->move({start.x, start.y + 40});
    d->release();
    EXPECT_FALSE(a.divider_drag);
    c.back(*d);
    d->settle();
    ASSERT_EQ(a.session.tab, WorkspaceTab::Query);
    ASSERT_FALSE(a.connection_form.is_open);
    const double height = a.editor_rect.height();
    d->move({start.x, start.y + 120});
    d->move({start.x, start.y + 300});
    EXPECT_EQ(a.editor_rect.height(), height) << "plain moves resized the editor";
    EXPECT_FALSE(a.captures_input());
  }
}

TEST_F(Input, TheFocusedDividerTakesArrowsHomeAndTheSpaceCharacterButNotNamedSpace) {
  CobbleApp& a = open();
  d->frame();
  const double automatic = a.editor_rect.height();
  d->click(centre(a.divider_rect));
  ASSERT_TRUE(a.divider.focused);

  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_EQ(a.editor_rect.height(), automatic + 24);
  EXPECT_TRUE(d->key(NamedKey::ArrowUp));
  EXPECT_TRUE(d->key(NamedKey::ArrowUp));
  EXPECT_EQ(a.editor_rect.height(), automatic - 24);
  EXPECT_TRUE(d->key(NamedKey::Home));
  EXPECT_FALSE(a.query_height_manual);

  // A named Space is not the space bar's character.
  EXPECT_FALSE(d->key(NamedKey::Space));
  EXPECT_FALSE(a.resize_menu.menu.is_open());
  EXPECT_TRUE(d->key_char(" "));
  EXPECT_TRUE(a.resize_menu.menu.is_open());
  d->settle();

  // The open menu is the keyboard's: ArrowDown moves in it, Enter chooses
  // "Decrease query height", and Control+N still opens the form.
  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_EQ(a.editor_rect.height(), automatic);
  EXPECT_TRUE(d->key(NamedKey::Enter));
  EXPECT_FALSE(a.resize_menu.menu.is_open());
  EXPECT_EQ(a.editor_rect.height(), automatic - 24);

  // A press in the editor takes the focus back; the keys are the editor's again.
  d->frame();
  d->click(centre(a.editor_rect));
  EXPECT_FALSE(a.divider.focused);
  EXPECT_TRUE(a.editor.code.is_focused());
  const double manual = a.editor_rect.height();
  d->key(NamedKey::ArrowDown);
  EXPECT_EQ(a.editor_rect.height(), manual);
}

TEST_F(Input, ASecondaryPressOnTheDividerOpensTheResizeMenu) {
  CobbleApp& a = open();
  d->frame();
  d->move(centre(a.divider_rect));
  EXPECT_TRUE(d->press(PointerButton::Secondary));
  EXPECT_TRUE(a.resize_menu.menu.is_open());
  EXPECT_TRUE(a.divider.focused);
  d->release(PointerButton::Secondary);
  d->settle();
  // The open menu takes the next press: one outside it only closes it.
  click_tab(WorkspaceTab::Data);
  EXPECT_FALSE(a.resize_menu.menu.is_open());
  EXPECT_EQ(a.session.tab, WorkspaceTab::Query);
  // A tab change closes it and takes the divider's focus.
  d->click(centre(a.divider_rect), PointerButton::Secondary);
  ASSERT_TRUE(a.resize_menu.menu.is_open());
  a.set_tab(WorkspaceTab::Structure);
  EXPECT_FALSE(a.resize_menu.menu.is_open());
}

TEST_F(Input, WhatIsPaintedOverTheDividerTakesThePressInstead) {
  CobbleApp& a = open();
  // An editor one line high puts the divider under the open snippet list.
  a.set_query_height(true, 0);
  d->frame();
  d->click(centre(a.snippets_button_rect));
  d->frame();
  const Rect list = snippet_list_rect(a.snippets_button_rect);
  const Point p{centre(list).x, centre(a.divider_rect).y};
  ASSERT_TRUE(list.contains(p) && a.divider_rect.contains(p));
  EXPECT_NE(d->cursor_at(p), brem_ui::CursorShape::RowResize);
  d->click(p);
  EXPECT_FALSE(a.divider_drag);
  EXPECT_FALSE(a.snippets_open) << "a snippet row was chosen";
  EXPECT_NE(read_editor_sql(d->document()), std::string(kDefaultQuery));
}

// ---- Navigator ----

TEST_F(Input, TheNavigatorToggleAndTheShade) {
  // Wide: the docked navigator closes by its toggle once shown, and a click
  // in the content never closes it.
  CobbleApp& wide = open(1280);
  ASSERT_TRUE(wide.scrim_rect.is_empty());
  const NavigatorOverride before = wide.navigator_override;
  d->click(centre(wide.results_rect));
  EXPECT_EQ(wide.navigator_override, before);

  // Narrow: the toggle opens the sliding navigator and a click on the shade
  // beside it closes it; a click on the navigator itself does not.
  CobbleApp& narrow = open(700);
  d->click(centre(narrow.navigator_toggle_rect));
  EXPECT_EQ(narrow.navigator_override, NavigatorOverride::Open);
  d->settle();
  ASSERT_FALSE(narrow.scrim_rect.is_empty());
  const Point beside{(narrow.navigator_rect.x1 + narrow.bounds_rect.x1) / 2,
                     centre(narrow.bounds_rect).y};
  d->click({narrow.navigator_rect.x0 + 4, narrow.navigator_rect.y1 - 4});
  EXPECT_EQ(narrow.navigator_override, NavigatorOverride::Open);
  d->click(beside);
  EXPECT_EQ(narrow.navigator_override, NavigatorOverride::Closed);
}

TEST_F(Input, TheSchemaTreeByPointerExpandsCollapsesAndChoosesATable) {
  CobbleApp& a = open();
  d->frame();
  ASSERT_TRUE(drew("tracks"));
  // The schema row collapses "main" and opens it again.
  d->click(*text_point("main", 12.5));
  d->frame();
  EXPECT_FALSE(drew("tracks"));
  d->click(*text_point("main", 12.5));
  d->frame();
  ASSERT_TRUE(drew("tracks"));

  // Left of its name the table row opens its columns.
  const Point tracks = *text_point("tracks", 12.5);
  d->click({a.schema_tree.rect.x0 + 20, tracks.y});
  d->frame();
  EXPECT_TRUE(a.schema_tree.expanded_tables.contains({"main", "tracks"}));
  const std::optional<Point> column = text_point("track_id  PK  INTEGER", 11.5);
  ASSERT_TRUE(column);

  // A column row chooses its table; the Data tab then shows its rows.
  d->click(*column);
  EXPECT_EQ(a.session.selected_table, (TablePair{"main", "tracks"}));
  EXPECT_EQ(a.schema_tree.selected, (TablePair{"main", "tracks"}));
  d->settle();
  click_tab(WorkspaceTab::Data);
  ASSERT_TRUE(a.session.table_page);
  EXPECT_EQ(a.session.table_page->columns.at(0), "track_id");
  EXPECT_TRUE(drew("track_id")) << "the data grid's header";

  // Right of the toggle area the table row chooses it.
  d->click(*text_point("albums", 12.5));
  d->settle();
  EXPECT_EQ(a.session.selected_table, (TablePair{"main", "albums"}));
  EXPECT_EQ(a.session.table_page->columns.at(0), "album_id");
}

// The sliding navigator is painted over the content: what lies under it
// (the grid's header, the tabs, the snippet list, the grid's rows) must not
// take a press or the wheel aimed at the navigator.
class SlidingNavigator : public Input {
 protected:
  // A point inside both rects, or none.
  static std::optional<Point> inside_both(const Rect& a, const Rect& b) {
    const Rect r = a.intersect(b);
    if (r.width() < 2 || r.height() < 2) return std::nullopt;
    return centre(r);
  }
};

TEST_F(SlidingNavigator, ATableRowOverTheGridsHeaderChoosesTheTableAndSortsNothing) {
  CobbleApp& a = open(700);
  ASSERT_TRUE(a.session.result);
  // Move the grid's header band to the height of the "albums" row.
  d->click(centre(a.navigator_toggle_rect));
  d->settle();
  const std::optional<Point> albums = text_point("albums", 12.5);
  ASSERT_TRUE(albums);
  const double header_top = a.query_grid.viewport.y0;
  a.set_query_height(true, a.editor_rect.height() + (albums->y - header_top) - 6);
  d->frame();
  const Point p{albums->x + 10, albums->y};
  ASSERT_TRUE(a.query_grid.header_column_at(p)) << "the grid's header lies under the row";
  ASSERT_TRUE(a.schema_tree.hit_test(p));

  EXPECT_TRUE(d->click(p));
  EXPECT_EQ(a.session.selected_table, (TablePair{"main", "albums"}));
  EXPECT_FALSE(a.query_grid.sort_column) << "the hidden grid was sorted";
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Closed);
}

TEST_F(SlidingNavigator, ItsHeaderAndGapTakeNoClickMeantForTheTabsOrTheSnippets) {
  CobbleApp& a = open(700);
  // The snippet list opened first, then the navigator slid over it.
  d->click(centre(a.snippets_button_rect));
  ASSERT_TRUE(a.snippets_open);
  d->frame();
  d->click(centre(a.navigator_toggle_rect));
  d->settle();
  ASSERT_TRUE(a.snippets_open);
  ASSERT_EQ(a.navigator_override, NavigatorOverride::Open);

  // The header band, over the Data tab.
  const Rect data = a.tab_hits.at(1).rect;
  const std::optional<Point> over_tab = inside_both(data, a.navigator_rect);
  ASSERT_TRUE(over_tab);
  ASSERT_FALSE(a.navigator_toggle_rect.contains(*over_tab));
  d->click(*over_tab);
  EXPECT_EQ(a.session.tab, WorkspaceTab::Query) << "the tab under the navigator switched";
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Open);

  // The gap between "+  New connection" and the schema tree, over a snippet row.
  const std::string before = read_editor_sql(d->document());
  const Rect gap{a.navigator_rect.x0, a.new_connection_rect.y1, a.navigator_rect.x1,
                 a.schema_tree.rect.y0};
  std::optional<Point> over_snippet;
  for (size_t i = 0; i < kSnippets.size() && !over_snippet; ++i) {
    over_snippet = inside_both(gap, snippet_row_rect(a.snippets_button_rect, i));
  }
  ASSERT_TRUE(over_snippet) << "a snippet row lies under the gap";
  EXPECT_TRUE(d->click(*over_snippet));
  EXPECT_EQ(read_editor_sql(d->document()), before) << "a snippet replaced the SQL";
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Open);
}

TEST_F(SlidingNavigator, TheWheelHoverAndCursorOverItLeaveTheGridBelowAlone) {
  CobbleApp& a = open(700);
  run_sql_and_wait("SELECT a.name FROM tracks a, tracks b");
  ASSERT_TRUE(a.session.result);
  d->click(centre(a.navigator_toggle_rect));
  d->settle();
  ASSERT_GT(a.session.result->rows.size(), a.query_grid.visible_rows());
  const Rect rows{a.query_grid.viewport.x0, a.query_grid.viewport.y0 + a.query_grid.header_height,
                  a.query_grid.viewport.x1, a.query_grid.viewport.y1};
  const std::optional<Point> over_tree = inside_both(a.schema_tree.rect, rows);
  ASSERT_TRUE(over_tree);
  // Right of the panel, on its shade.
  const Point on_shade{(a.navigator_rect.x1 + rows.x1) / 2, over_tree->y};

  for (const Point p : {*over_tree, on_shade}) {
    d->move(p);
    EXPECT_FALSE(a.query_grid.hovered_row) << "a row under the navigator lit up";
    EXPECT_TRUE(d->wheel_lines(0, -2));
    EXPECT_EQ(a.query_grid.first_visible_row, 0u) << "the grid below scrolled";
  }
  const std::optional<Point> over_editor = inside_both(a.navigator_rect, a.editor.code.rect());
  ASSERT_TRUE(over_editor);
  EXPECT_EQ(d->cursor_at(*over_editor), std::nullopt) << "the editor's cursor over the navigator";

  // Closed again, the grid takes the wheel as before.
  d->click(on_shade);
  d->settle();
  ASSERT_TRUE(a.scrim_rect.is_empty());
  d->move(on_shade);
  EXPECT_TRUE(d->wheel_lines(0, -2));
  EXPECT_EQ(a.query_grid.first_visible_row, 6u);
}

TEST_F(Input, ChoosingATableClosesTheSlidingNavigator) {
  CobbleApp& a = open(700);
  d->click(centre(a.navigator_toggle_rect));
  d->settle();
  d->click(*text_point("albums", 12.5));
  EXPECT_EQ(a.session.selected_table, (TablePair{"main", "albums"}));
  EXPECT_EQ(a.navigator_override, NavigatorOverride::Closed);
}

TEST_F(Input, HoverFollowsThePointer) {
  CobbleApp& a = open();
  d->move(centre(a.run_button_rect));
  EXPECT_TRUE(a.run_hovered);
  EXPECT_FALSE(a.hovered_connection);
  d->move(centre(a.connection_row_hits.at(1).rect));
  EXPECT_FALSE(a.run_hovered);
  EXPECT_EQ(a.hovered_connection, 1u);
  EXPECT_EQ(a.schema_tree.pointer, centre(a.connection_row_hits.at(1).rect));
  d->frame();
  ASSERT_TRUE(a.session.result);
  const Rect& g = a.query_grid.viewport;
  d->move({g.x0 + 20, g.y0 + a.query_grid.header_height + a.query_grid.row_height * 2.5});
  EXPECT_EQ(a.query_grid.hovered_row, a.query_grid.first_visible_row + 2);
}

// A document-backed window with SQLite connections of its own.
class DocumentInput : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    open(1280, {"--empty"});
  }
  void add(const std::string& name) {
    ConnectionConfig c = ConnectionConfig::create(name, EngineKind::Sqlite);
    c.file_path = (dir.path() / (name + ".db")).string();
    app().add_connection(c, brem_ui::ActionContext::from(d->document()));
    d->runtime().drain_requests();
    d->settle();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const ConnectionConfig& c : app().session.connections) out.push_back(c.name);
    return out;
  }
  // Another writer of the document removes a connection; the window takes
  // the change up at its next synchronisation.
  void removed_elsewhere(const std::string& name) {
    for (const ConnectionConfig& c : app().session.connections) {
      if (c.name != name) continue;
      auto* actions = d->runtime().service<brem_ui::ActionService>();
      ASSERT_NE(actions, nullptr);
      ASSERT_TRUE(actions->execute(
          d->runtime(), brem_actions::EncodedAction{std::string(kDbActionAddress),
                                                    DbAction::remove_connection(c.id).to_json()}));
    }
  }
  test_support::TempDir dir;
};

TEST_F(DocumentInput, AConnectionRowClickSwitchesConnections) {
  add("first");
  add("second");
  CobbleApp& a = app();
  ASSERT_EQ(a.session.active, 1u);
  d->frame();
  d->click(centre(a.connection_row_hits.at(0).rect));
  EXPECT_EQ(a.session.active, 0u);
  d->settle();
  EXPECT_TRUE(a.session.connected);
  EXPECT_EQ(a.session.status, SessionStatus::info("Connected to first"));
}

TEST_F(DocumentInput, ARemoveButtonRemovesTheConnectionItWasPaintedFor) {
  add("a");
  add("b");
  add("c");
  CobbleApp& a = app();
  d->move(centre(a.connection_row_hits.at(1).rect));
  d->frame();
  ASSERT_EQ(a.remove_button_hits.size(), 1u);
  const RowHit painted = a.remove_button_hits[0];

  // Between the frame and the click another writer removes "a": "b" moves
  // up to position 0 and "c" takes position 1, where the button was painted.
  removed_elsewhere("a");
  a.sync_document(d->document());
  ASSERT_EQ(names(), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(d->click(centre(painted.rect)));
  d->runtime().drain_requests();
  d->frame();
  EXPECT_EQ(names(), std::vector<std::string>{"c"}) << "b, as painted, not c";

  // A button whose connection is gone by the time of the click does nothing,
  // whatever has moved into its place.
  add("d");
  ASSERT_EQ(names(), (std::vector<std::string>{"c", "d"}));
  d->move(centre(a.connection_row_hits.at(0).rect));
  d->frame();
  ASSERT_EQ(a.remove_button_hits.size(), 1u);
  const Rect button = a.remove_button_hits[0].rect;
  removed_elsewhere("c");
  a.sync_document(d->document());
  ASSERT_EQ(names(), std::vector<std::string>{"d"});
  EXPECT_TRUE(d->click(centre(button)));
  d->runtime().drain_requests();
  d->frame();
  EXPECT_EQ(names(), std::vector<std::string>{"d"});
}

TEST_F(DocumentInput, ADividerDragEndsWhenTheConnectionsAreGone) {
  add("only");
  CobbleApp& a = app();
  d->frame();
  const Point start = centre(a.divider_rect);
  d->move(start);
  ASSERT_TRUE(d->press());
  ASSERT_TRUE(a.divider_drag);
  removed_elsewhere("only");
  d->settle();
  ASSERT_TRUE(a.session.connections.empty());
  d->move({start.x, start.y + 40});
  EXPECT_FALSE(a.captures_input());
  d->release();
  add("again");
  d->frame();
  const double height = a.editor_rect.height();
  d->move({start.x, start.y + 200});
  EXPECT_EQ(a.editor_rect.height(), height) << "the old drag came back with the connection";
  EXPECT_FALSE(a.divider_drag);
}

TEST_F(DocumentInput, WithoutConnectionsTheToolbarOfAnEarlierFrameTakesNoClick) {
  add("only");
  CobbleApp& a = app();
  const Rect run = a.run_button_rect;
  ASSERT_FALSE(run.is_empty());
  removed_elsewhere("only");
  d->settle();
  ASSERT_TRUE(a.session.connections.empty());
  const SessionStatus before = a.session.status;
  d->click(centre(run));
  EXPECT_EQ(a.session.status, before) << "nothing was run";
  EXPECT_FALSE(a.pending_confirmation);
}

TEST_F(Input, TwoClicksOnARemoveButtonBeforeTheNextFrameRemoveOneConnection) {
  CobbleApp& a = open();
  ASSERT_EQ(a.session.connections.size(), 3u);
  d->move(centre(a.connection_row_hits.at(1).rect));
  d->frame();
  ASSERT_EQ(a.remove_button_hits.size(), 1u);
  const std::string kept = a.session.connections[2].name;
  const Point button = centre(a.remove_button_hits[0].rect);
  d->click(button);
  d->click(button);
  ASSERT_EQ(a.session.connections.size(), 2u);
  EXPECT_EQ(a.session.connections[1].name, kept);
}

TEST_F(Input, NewConnectionButtonAndTheEmptyStateOpenTheForm) {
  CobbleApp& a = open();
  d->click(centre(a.new_connection_rect));
  EXPECT_TRUE(a.connection_form.is_open);

  // Without connections both the navigator's button and the empty state's.
  for (const char* label : {"+  New connection", "New connection"}) {
    CobbleApp& empty = open(1280, {"--empty"});
    ASSERT_TRUE(empty.session.connections.empty());
    const std::optional<Point> button = text_point(label);
    ASSERT_TRUE(button) << label;
    d->click(*button);
    EXPECT_TRUE(empty.connection_form.is_open) << label;
  }
}

TEST_F(Input, CursorIsRowResizeOnlyOverTheDividerOfTheQueryTab) {
  CobbleApp& a = open();
  const Point divider = centre(a.divider_rect);
  EXPECT_EQ(d->cursor_at(divider), brem_ui::CursorShape::RowResize);
  EXPECT_EQ(d->cursor_at(centre(a.editor_rect)), a.editor.code.cursor_shape(centre(a.editor_rect)));
  click_tab(WorkspaceTab::Data);
  EXPECT_EQ(d->cursor_at(divider), std::nullopt);
}

}  // namespace
}  // namespace cobble
