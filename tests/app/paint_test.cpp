// The window's painting, read back from the scene: the tabs and their hit
// rects, the Data tab's band, the Structure tab, the Query toolbar, the
// results status, the snippet list, the navigator's rows and buttons, the
// shade, the toggle and the confirmation dialog.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/snippets.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/render/paint.hpp"
#include "palette/palette.hpp"
#include "support/app_fixture.hpp"
#include "support/pictures.hpp"
#include "support/scene_reading.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Color;
using brem_ui::Rect;
using brem_ui::Scene;
using brem_ui::TextRun;
using test_support::fills;
using test_support::first_index;
using test_support::line_strokes;
using test_support::run;
using test_support::runs;
using test_support::runs_of_size;

// A test opens the window, writes fields on the app directly, calls paint(), and then checks two
// results: the returned Scene, and the hit rects that drawing leaves on the app. Those rects
// belong to the last draw, so read them after the paint() they are meant to describe.
class Paint : public CleanEnvironment {
 protected:
  // The demo workspace at `width` × 800, settled.
  CobbleApp& open(double width = 1280) {
    d.reset();  // one driver at a time: each installs its own clock
    // The returned reference belongs to the driver held in `d`. Calling open() again destroys that
    // driver, so loops over several widths take a new reference in each pass.
    d = launch({.width = width});
    d->settle();
    return app_of(*d);
  }
  const brem_ui::Theme& theme() { return d->runtime().theme(); }
  GridPalette palette() { return grid_palette(theme()); }

  // Paints the current state into a scene of the test's own, so that fields
  // set by the test (reveal, hover, pointer) are painted as they are.
  Scene paint() {
    // Only draw runs here, with a fresh frame context and no event handling. Tests that change the
    // reveal or the theme call app.layout() themselves first, so that the rects match before they
    // are drawn.
    CobbleApp& app = app_of(*d);
    Scene scene;
    brem_ui::FrameCtx frame;
    app.draw(scene, brem_ui::Affine{}, d->text(), theme(), frame);
    return scene;
  }

  // Null until open() or a direct launch. theme(), palette() and paint() dereference it without a
  // check, so one of those has to come first.
  std::unique_ptr<brem_ui::headless::Driver> d;
};

// ---- top bar and tabs ----

TEST_F(Paint, TabsSitFourPixelsApartAfterTheToggleWhenItShows) {
  // `close_navigator` is what the test does and `toggle` is what it expects. The toggle appears
  // when the navigator is not docked open, either because it was closed or because the window is
  // too narrow to dock it.
  struct Case {
    const char* name;
    double width;
    bool close_navigator;
    bool toggle;
  };
  const Case cases[] = {
      {"wide, docked and open", 1280, false, false},
      {"wide, closed by the user", 1280, true, true},
      {"narrow, sliding", 700, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new window, so a navigator closed in one case does not carry over into the
    // next.
    CobbleApp& app = open(c.width);
    if (c.close_navigator) {
      app.toggle_navigator(false);
      d->settle();
    }
    ASSERT_EQ(app.shows_navigator_toggle(), c.toggle);
    ASSERT_EQ(app.top_bar_height, 38);
    ASSERT_EQ(app.control_height, 26);
    // The rects checked below are read after this paint, so the scene and the hit rects describe
    // the same frame.
    const Scene scene = paint();
    const Rect& cr = app.content_rect;

    ASSERT_EQ(app.tab_hits.size(), 3u);
    // With the toggle the first tab starts at 22 + 26 = 48: the toggle begins 10 from the
    // content's left edge, is 26 wide, and 12 are left free after it. Without it the tabs start 8
    // from the edge.
    EXPECT_EQ(app.tab_hits[0].rect.x0, cr.x0 + (c.toggle ? 22 + app.control_height : 8));
    const char* labels[] = {"Query", "Data", "Structure"};
    for (size_t i = 0; i < 3; ++i) {
      const TabHit& hit = app.tab_hits[i];
      // The cast relies on the enum counting Query, Data, Structure from 0, in the order the tabs
      // are drawn. Reordering either one alone breaks the match between a hit and its tab.
      EXPECT_EQ(hit.tab, static_cast<WorkspaceTab>(i));
      EXPECT_EQ(hit.rect.y0, cr.y0 + 6);
      EXPECT_EQ(hit.rect.height(), 26);
      // The width comes from the measured label plus 14 of padding on each side, which is why the
      // label's origin is expected at x0 + 14 below.
      EXPECT_DOUBLE_EQ(hit.rect.width(), d->text().measure(labels[i], 13).width + 28);
      if (i > 0) {
        EXPECT_DOUBLE_EQ(hit.rect.x0, app.tab_hits[i - 1].rect.x1 + 4);
      }
      const TextRun* label = run(scene, labels[i]);
      ASSERT_NE(label, nullptr) << labels[i];
      EXPECT_EQ(label->origin().x, hit.rect.x0 + 14);
      EXPECT_DOUBLE_EQ(label->origin().y, cr.y0 + 6 + (26 - label->extent.height) / 2);
      // Query is the current tab after launch, so only index 0 gets the full ink.
      EXPECT_EQ(label->color, i == 0 ? theme().colors.ink : theme().colors.ink_muted);
    }
    // When the toggle is not shown its rect has to be empty, or a click there would still hit a
    // button that cannot be seen.
    EXPECT_EQ(app.navigator_toggle_rect.is_empty(), !c.toggle);
  }
}

TEST_F(Paint, OnlyTheCurrentTabAndAHoveredOneAreWashed) {
  CobbleApp& app = open();
  // A copy and not a reference, so the comparison values stay fixed across the two paints below.
  const Rect data = app.tab_hits.at(1).rect;
  // The pointer is written straight into the app, 3 px inside the tab's corner. No mouse event is
  // sent, so the hover wash has to be worked out from this position during the draw.
  app.pointer = {data.x0 + 3, data.y0 + 3};
  const Scene scene = paint();
  const auto washed = fills<brem_ui::RoundedRect>(scene, palette().accent_wash);
  const auto hovered = fills<brem_ui::RoundedRect>(scene, palette().hover);
  EXPECT_TRUE(std::any_of(washed.begin(), washed.end(),
                          [&](auto& r) { return r.rect == app.tab_hits[0].rect; }));
  EXPECT_TRUE(std::any_of(hovered.begin(), hovered.end(),
                          [&](auto& r) { return r.rect == data && r.radius == 6; }));
  // The tab that is neither current nor under the pointer must get no wash, which rules out a
  // hover that spreads to every inactive tab.
  const Rect structure = app.tab_hits.at(2).rect;
  EXPECT_FALSE(
      std::any_of(hovered.begin(), hovered.end(), [&](auto& r) { return r.rect == structure; }));

  // The hover follows the pointer: on the tab's right edge it is outside.
  app.pointer = {data.x1, data.y0 + 3};
  const auto after = fills<brem_ui::RoundedRect>(paint(), palette().hover);
  EXPECT_FALSE(std::any_of(after.begin(), after.end(), [&](auto& r) { return r.rect == data; }));
}

TEST_F(Paint, TheBrowseTargetEndsFourteenPixelsBeforeTheRightEdgeOnEveryTab) {
  CobbleApp& app = open();
  ASSERT_TRUE(app.session.selected_table);
  // The expected text joins the two halves of the selected pair, the schema (such as main) and the
  // table name.
  const std::string target =
      app.session.selected_table->first + " \xC2\xB7 " + app.session.selected_table->second;
  for (WorkspaceTab tab : {WorkspaceTab::Query, WorkspaceTab::Data, WorkspaceTab::Structure}) {
    app.set_tab(tab);
    d->settle();
    const Scene scene = paint();
    const TextRun* r = run(scene, target);
    ASSERT_NE(r, nullptr) << static_cast<int>(tab);
    // The right edge is rebuilt from origin plus extent because the text is aligned to the right:
    // a longer table name moves its start left and leaves the end where it is.
    EXPECT_DOUBLE_EQ(r->origin().x + r->extent.width, app.content_rect.x1 - 14);
    // Centred in the top bar. No content_rect.y0 is added, so this line holds only while the
    // content begins at y 0.
    EXPECT_DOUBLE_EQ(r->origin().y, (app.top_bar_height - r->extent.height) / 2);
    EXPECT_EQ(r->size, 12);
  }
}

TEST_F(Paint, WithoutConnectionsTheEmptyStateTakesTheContentBelowTheTopBar) {
  // Launches directly because open() has no way to pass arguments. `d` is still null here, so
  // there is no earlier driver to reset first.
  d = launch({.args = {"--empty"}, .width = 1280});
  d->settle();
  CobbleApp& app = app_of(*d);
  const Scene scene = paint();
  // The 38 is the height of the top bar. The empty state covers the rest of the content down to
  // its bottom edge, leaving the tabs visible above it.
  EXPECT_EQ(app.empty_state.bounds(), (Rect{app.content_rect.x0, app.content_rect.y0 + 38,
                                            app.content_rect.x1, app.content_rect.y1}));
  EXPECT_NE(run(scene, "No connection yet"), nullptr);
  EXPECT_EQ(run(scene, "\xE2\x96\xB6  Run"), nullptr) << "no tab content";
  EXPECT_EQ(app.tab_hits.size(), 3u) << "the tabs are still drawn";
}

// ---- Data tab ----

class DataBand : public Paint {
 protected:
  // Every test of this fixture starts with a table of 250 rows, which gives two full pages of 100
  // and one of 50, and a view that returns 150 rows but has no stored count.
  void SetUp() override {
    Paint::SetUp();
    CobbleApp& app = open();
    execute(app, "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT)");
    // The recursive part adds rows while i < 250, so the last step goes from 249 to 250 and the
    // ids are exactly 1 to 250.
    execute(app,
            "INSERT INTO items (id, label) WITH RECURSIVE n(i) AS "
            "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) SELECT i, 'item ' || i FROM n");
    execute(app, "CREATE VIEW some_items AS SELECT * FROM items WHERE id > 100");
  }
  // The status is read only after wait_replies, since the outcome of the statement arrives with
  // the reply. A failed ASSERT leaves just this helper; the calling test goes on, with the failure
  // recorded.
  static void execute(CobbleApp& app, const std::string& sql) {
    app.session.run_query(sql);
    app.session.wait_replies();
    ASSERT_NE(app.session.status.kind, SessionStatus::Error) << sql << app.session.status.text;
  }
  // The Data tab browsing `table` from `offset`, settled.
  const TextRun* band_text(const std::string& table, uint64_t offset = 0) {
    // The table and the offset are both set before settling, so the page that has arrived when the
    // scene is painted is the one at `offset`.
    CobbleApp& app = app_of(*d);
    app.session.select_table("main", table);
    app.session.page_offset = offset;
    app.set_tab(WorkspaceTab::Data);
    d->settle();
    EXPECT_TRUE(app.session.table_page);
    scene_ = paint();
    // The band is found by its size and its separator and not by its whole text. A wrong range
    // then shows up as a text mismatch in the test and not merely as a missing run.
    for (const TextRun* r : runs_of_size(scene_, 13)) {
      if (r->text.find("   \xC2\xB7   rows ") != std::string::npos) return r;
    }
    return nullptr;
  }
  // Keeps the painted scene alive, because band_text returns a pointer to a run inside it. The
  // next call replaces the scene, so use the pointer before calling again.
  Scene scene_;
};

// The range starts at offset + 1 and ends at the smaller of offset + 100 and the total: offset 200
// of 250 gives 201 to 250. With a total of 0 the end is 0 while the start stays 1.
TEST_F(DataBand, ReadsTheRangeOfThePageAndTheTableTotal) {
  struct Case {
    std::string table;
    uint64_t offset;
    std::string text;
  };
  // The literals are split after the dash because a hex escape takes in all hex digits that follow
  // it: written as one string, the digits of 100, 250 or 0 would become part of the escape.
  const Case cases[] = {
      {"items", 0,
       "main.items   \xC2\xB7   rows 1\xE2\x80\x93"
       "100 of 250"},
      {"items", 200,
       "main.items   \xC2\xB7   rows 201\xE2\x80\x93"
       "250 of 250"},
      // A view has no row count in the catalog: the range runs from 1 to 0.
      {"some_items", 0,
       "main.some_items   \xC2\xB7   rows 1\xE2\x80\x93"
       "0 of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextRun* r = band_text(c.table, c.offset);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->text, c.text);
    CobbleApp& app = app_of(*d);
    EXPECT_EQ(r->origin().x, app.content_rect.x0 + 12);
    // The band is as tall as the toolbar and lies directly under the top bar; the text is centred
    // in it.
    EXPECT_DOUBLE_EQ(r->origin().y,
                     app.top_bar_height + (app.toolbar_height - r->extent.height) / 2);
    EXPECT_EQ(r->color, theme().colors.ink);
  }
}

TEST_F(DataBand, WithoutASelectedTableItAsksForOne) {
  CobbleApp& app = app_of(*d);
  app.set_tab(WorkspaceTab::Data);
  d->settle();
  // The selection is cleared after the tab has settled and the scene is painted at once, so the
  // hint has to depend on the selection itself and not on whether a page was loaded earlier.
  app.session.selected_table.reset();
  const Scene scene = paint();
  const TextRun* r = run(scene, "Select a table in the schema browser to view its rows.");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size, 14);
  EXPECT_EQ(r->color, theme().colors.ink_muted);
  EXPECT_EQ(r->origin().x, app.content_rect.x0 + 12);
}

// ---- Structure tab ----

TEST_F(DataBand, StructureShowsTheSelectedTableInTheInsetContent) {
  CobbleApp& app = app_of(*d);
  // The table has one of each thing the tab lists: a key over two columns, a reference to another
  // table and, from the next statement, an index.
  execute(app,
          "CREATE TABLE playlist_tracks (playlist_id INTEGER NOT NULL, "
          "track_id INTEGER NOT NULL REFERENCES tracks(track_id), position INTEGER, "
          "PRIMARY KEY (playlist_id, track_id))");
  execute(app, "CREATE INDEX idx_playlist_position ON playlist_tracks(position)");
  app.session.select_table("main", "playlist_tracks");
  app.set_tab(WorkspaceTab::Structure);
  d->settle();
  const Scene scene = paint();

  const TextRun* title = run(scene, "playlist_tracks   (3 columns, 0 rows)");
  ASSERT_NE(title, nullptr);
  // The content is inset by 8, and the title stands another 4 inside that. Vertically only the
  // inset of 8 applies.
  EXPECT_EQ(title->origin().x, app.content_rect.x0 + 8 + 4);
  EXPECT_EQ(title->origin().y, app.content_rect.y0 + app.top_bar_height + 8);
  EXPECT_EQ(runs(scene, "PRIMARY KEY").size(), 2u) << "a composite key";
  // Only track_id has a reference, so the mark appears once, although the column is also part of
  // the primary key.
  EXPECT_EQ(runs(scene, "FOREIGN KEY").size(), 1u);
  EXPECT_NE(run(scene, "tracks.track_id"), nullptr);
  EXPECT_NE(run(scene, "idx_playlist_position"), nullptr);

  app.session.selected_table.reset();
  const Scene none = paint();
  const TextRun* hint = run(none, "Select a table to inspect its structure.");
  ASSERT_NE(hint, nullptr);
  // The hint has its own margin of 16 from the left edge and from the top bar, unlike the table
  // view's inset of 8.
  EXPECT_EQ(hint->origin().x, app.content_rect.x0 + 16);
  EXPECT_EQ(hint->origin().y, app.content_rect.y0 + app.top_bar_height + 16);
}

// ---- Query tab ----

TEST_F(Paint, RunAndSnippetsButtonsKeepTheirMinimumWidths) {
  CobbleApp& app = open();
  const Scene scene = paint();
  const brem_ui::TextRenderer& text = d->text();
  // The 44 is the padding of 14 at each end plus 16 between the label and the key hint. The button
  // takes this width or 150, whichever is larger.
  const double run_w = text.measure("\xE2\x96\xB6  Run", 13).width +
                       text.measure("\xE2\x8C\x98\xE2\x86\xB5", 12).width + 44;
  const double snip_w = text.measure("Snippets \xE2\x96\xBE", 12.5).width + 24;
  // These two are preconditions of the exact rects below. With a font that measured wider than the
  // floors, the buttons would grow and the fixed numbers would no longer apply.
  ASSERT_LT(run_w, 150) << "the font measures short, so the floor holds";
  ASSERT_LT(snip_w, 110);

  const Rect& tb = app.toolbar_rect;
  // Run spans 10 to 160 and Snippets 168 to 278, which is the floor widths 150 and 110 with a gap
  // of 8 between them. Both keep 6 free above and below.
  EXPECT_EQ(app.run_button_rect, (Rect{tb.x0 + 10, tb.y0 + 6, tb.x0 + 160, tb.y1 - 6}));
  EXPECT_EQ(app.snippets_button_rect, (Rect{tb.x0 + 168, tb.y0 + 6, tb.x0 + 278, tb.y1 - 6}));

  const TextRun* label = run(scene, "\xE2\x96\xB6  Run");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->color, brem_ui::tokens::colors::WHITE);
  EXPECT_EQ(label->origin().x, app.run_button_rect.x0 + 14);
  const TextRun* key = run(scene, "\xE2\x8C\x98\xE2\x86\xB5");
  ASSERT_NE(key, nullptr);
  // The key hint is aligned to the right, so its end is checked where the label's start was.
  EXPECT_DOUBLE_EQ(key->origin().x + key->extent.width, app.run_button_rect.x1 - 14);
  // The hint's colour is derived from the colour it stands on. When hovering changes the button's
  // fill the hint has to change with it, which is checked again at the end.
  EXPECT_EQ(key->color, theme().colors.on_surface(theme().colors.accent).second);

  // Hovered, the Run button deepens.
  EXPECT_EQ(fills<brem_ui::RoundedRect>(scene, theme().colors.accent_hover).size(), 0u);
  // The flag is set directly, and no pointer position goes with it: the draw takes the button's
  // hover from this field.
  app.run_hovered = true;
  const Scene hovered = paint();
  const auto deep = fills<brem_ui::RoundedRect>(hovered, theme().colors.accent_hover);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].rect, app.run_button_rect);
  EXPECT_EQ(run(hovered, "\xE2\x8C\x98\xE2\x86\xB5")->color,
            theme().colors.on_surface(theme().colors.accent_hover).second);
}

TEST_F(Paint, ResultsHeaderStatusByKindHiddenWhileAConfirmationWaits) {
  // The long wording applies only when there is an earlier result to keep showing. Without one the
  // message has just the cross and the error text.
  const std::string long_form =
      "\xE2\x9C\x95 Query failed \xE2\x80\x94 previous result remains visible: ";
  // The colour is a pointer to a member of Colors and is looked up in the current theme when
  // compared. It may be null in the cases with no text, because the loop moves on before using it.
  struct Case {
    const char* name;
    SessionStatus status;
    bool with_result;
    bool pending;
    std::string text;  // empty: nothing drawn
    Color brem_ui::Colors::*color;
  };
  const Case cases[] = {
      {"ready", SessionStatus::ready(), true, false, "Ready", &brem_ui::Colors::ink_muted},
      {"working", SessionStatus::working("Running\xE2\x80\xA6"), true, false, "Running\xE2\x80\xA6",
       &brem_ui::Colors::accent},
      {"info", SessionStatus::info("3 rows in 1 ms"), true, false, "3 rows in 1 ms",
       &brem_ui::Colors::info},
      {"error over a result", SessionStatus::error("no such table: nope"), true, false,
       long_form + "no such table: nope", &brem_ui::Colors::error},
      {"error before any result", SessionStatus::error("no such table: nope"), false, false,
       "\xE2\x9C\x95 no such table: nope", &brem_ui::Colors::error},
      {"error while a confirmation waits", SessionStatus::error("boom"), true, true, "", nullptr},
      {"ready while a confirmation waits", SessionStatus::ready(), true, true, "", nullptr},
  };
  CobbleApp& app = open();
  ASSERT_TRUE(app.session.result);
  // A copy, since one of the cases empties the session's result and the later ones need it back.
  const QueryResult result = *app.session.result;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.session.status = c.status;
    app.session.result = c.with_result ? std::optional<QueryResult>(result) : std::nullopt;
    // A waiting confirmation hides the status whatever its kind, so both an error and the ready
    // state are tried with it.
    app.pending_confirmation =
        c.pending ? std::optional<std::string>("DELETE FROM tracks") : std::nullopt;
    const Scene scene = paint();
    const Rect& header = app.results_header_rect;
    std::vector<const TextRun*> in_header;
    // The status is picked out by size, by lying within the header's height and by starting
    // exactly 12 from the left. Other text in the header must not be counted, or the check for
    // exactly one run would fail.
    for (const TextRun* r : runs_of_size(scene, 12)) {
      if (r->origin().y >= header.y0 && r->origin().y < header.y1 &&
          r->origin().x == app.content_rect.x0 + 12) {
        in_header.push_back(r);
      }
    }
    if (c.text.empty()) {
      // The message takes front() of the list, which is reached only when the expectation fails,
      // and so only when the list has an entry.
      EXPECT_TRUE(in_header.empty()) << in_header.front()->text;
      continue;
    }
    ASSERT_EQ(in_header.size(), 1u);
    EXPECT_EQ(in_header[0]->text, c.text);
    EXPECT_EQ(in_header[0]->color, theme().colors.*c.color);
    EXPECT_DOUBLE_EQ(in_header[0]->origin().y,
                     header.y0 + (header.height() - in_header[0]->extent.height) / 2);
  }
}

TEST_F(Paint, TheQueryGridStartsBelowTheEditorByTheThemesOffset) {
  CobbleApp& app = open();
  ASSERT_TRUE(app.session.result);
  // Painted only for its effect on the app: drawing the Query tab places the grid's viewport,
  // which is read next.
  paint();
  // A fixed gap of 8 plus 20 times the theme's scale; a scale of 1 would put the grid 28 below the
  // editor.
  EXPECT_DOUBLE_EQ(app.query_grid.viewport.y0,
                   app.editor_rect.y1 + 8 + 20 * static_cast<double>(theme().results_offset_scale));

  // Never below the grid's own bottom edge.
  brem_ui::Theme far = theme();
  // A scale of 1000 asks for an offset of 20008 px, far beyond a window 800 high. The top must
  // then stop at the bottom edge, giving a height of zero and not a negative one.
  far.results_offset_scale = 1000;
  // The theme has to go into the runtime, since paint() takes it from there; the layout is then
  // redone before drawing.
  d->runtime().set_theme(far);
  app.layout();
  paint();
  EXPECT_EQ(app.query_grid.viewport.y0, app.query_grid.viewport.y1);
}

TEST_F(Paint, GridsAreFittedOncePerResultAndPageGeneration) {
  CobbleApp& app = open();
  ASSERT_TRUE(app.session.result);
  // The grid remembers the generation its columns were fitted for. Comparing that number with the
  // session's is how a frame can tell whether a fit is due.
  EXPECT_EQ(app.query_grid_fitted, app.session.result_generation);
  ASSERT_EQ(app.query_grid.column_widths.size(), app.session.result->columns.size());

  // Frames without a new result leave the columns as they are.
  app.query_grid.column_widths[0] = 999;
  // The width of 999 serves as a marker: another fit would overwrite it, so finding it after two
  // paints shows that nothing was refitted.
  paint();
  paint();
  EXPECT_EQ(app.query_grid.column_widths[0], 999);

  app.session.run_query("SELECT 1 AS a, 'two' AS b");
  app.session.wait_replies();
  // There is no settle here, so this one paint has to notice the new generation and fit the two
  // new columns.
  paint();
  EXPECT_EQ(app.query_grid_fitted, app.session.result_generation);
  ASSERT_EQ(app.query_grid.column_widths.size(), 2u);
  EXPECT_NE(app.query_grid.column_widths[0], 999);
  // Either no value or generation 0 is accepted, as both mean that no page has been fitted so far.
  EXPECT_FALSE(app.data_grid_fitted && *app.data_grid_fitted > 0) << "no page yet";

  app.set_tab(WorkspaceTab::Data);
  d->settle();
  ASSERT_TRUE(app.session.table_page);
  // The Data grid follows the page's generation, which is counted separately from the result's.
  // Showing a page therefore leaves the Query grid's fit untouched.
  EXPECT_EQ(app.data_grid_fitted, app.session.page_generation);
  EXPECT_EQ(app.data_grid.column_widths.size(), app.session.table_page->columns.size());
  EXPECT_EQ(app.query_grid.column_widths.size(), 2u) << "the query grid keeps its own";
}

TEST_F(Paint, ConfirmButtonsAreClearedOnTheQueryTabUnlessTheDialogDrawsThem) {
  CobbleApp& app = open();
  // Any rects that are not empty will do; they play the part of buttons left from an earlier
  // dialog. If a paint without a dialog kept them, clicks there could still confirm or cancel.
  app.confirm_run_rect = {1, 1, 50, 50};
  app.confirm_cancel_rect = {1, 1, 50, 50};
  paint();
  EXPECT_TRUE(app.confirm_run_rect.is_empty());
  EXPECT_TRUE(app.confirm_cancel_rect.is_empty());
}

TEST_F(Paint, SnippetListHangsBelowItsButtonAndHoversOnlyInsideIt) {
  CobbleApp& app = open();
  app.snippets_open = true;
  paint();  // places the button
  const Rect button = app.snippets_button_rect;
  // The panel opens 2 px below the button, and its rows are 28 px high, counted from this line.
  const double top = button.y1 + 2;

  // Pointer in the third row, then just right of the 240 px panel.
  app.pointer = {button.x0 + 239, top + 2 * 28 + 1};
  Scene scene = paint();
  // Only plain rects are collected, so hover washes with rounded corners, as on tabs and
  // connection rows, do not disturb the count of one.
  const auto hover = fills<Rect>(scene, palette().hover);
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_EQ(hover[0], (Rect{button.x0, top + 56, button.x0 + 240, top + 84}));
  // Only x changes, to exactly the right edge. That edge no longer belongs to the panel, so no row
  // may be tinted although y still matches one.
  app.pointer.x = button.x0 + 240;
  EXPECT_TRUE(fills<Rect>(paint(), palette().hover).empty());

  for (size_t i = 0; i < kSnippets.size(); ++i) {
    const TextRun* r = run(scene, kSnippets[i].title);
    ASSERT_NE(r, nullptr) << kSnippets[i].title;
    EXPECT_EQ(r->origin().x, button.x0 + 12);
    // Centred within its own row: row 2 starts at top + 56, and half of what the text leaves of
    // the 28 px is added.
    EXPECT_DOUBLE_EQ(r->origin().y,
                     top + 28 * static_cast<double>(i) + (28 - r->extent.height) / 2);
    EXPECT_EQ(r->size, 12);
  }

  app.snippets_open = false;
  EXPECT_TRUE(runs(paint(), kSnippets[0].title).empty());
}

TEST_F(Paint, EverySnippetRunsOnTheSample) {
  CobbleApp& app = open();
  for (const Snippet& s : kSnippets) {
    SCOPED_TRACE(s.title);
    EXPECT_FALSE(s.sql.ends_with('\n'));
    app.session.run_query(std::string(s.sql));
    app.session.wait_replies();
    // The kind is checked before the result because a failed query leaves the previous result in
    // place. Looking at the rows alone could pass on what an earlier snippet returned.
    ASSERT_EQ(app.session.status.kind, SessionStatus::Info) << app.session.status.text;
    ASSERT_TRUE(app.session.result);
    EXPECT_FALSE(app.session.result->rows.empty());
  }
}

// ---- navigator ----

TEST_F(Paint, NewConnectionButtonFollowsTheConnectionRows) {
  {
    // The block ends the life of this `app` reference before open() below replaces the driver it
    // belongs to.
    d.reset();
    d = launch({.args = {"--empty"}, .width = 1280});
    d->settle();
    CobbleApp& app = app_of(*d);
    const Scene scene = paint();
    const double ny0 = app.navigator_rect.y0;
    // Measured from the navigator's top, the heading takes 32 and the two lines of the hint 52, so
    // the button runs from 84 to 114.
    EXPECT_EQ(app.new_connection_rect, (Rect{app.navigator_rect.x0 + 8, ny0 + 32 + 52,
                                             app.navigator_rect.x1 - 8, ny0 + 32 + 52 + 30}));
    const TextRun* none = run(scene, "No connections yet");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->origin().y, ny0 + 32 + 2);
    EXPECT_NE(run(scene, "Add one to get started."), nullptr);
    EXPECT_TRUE(app.connection_row_hits.empty());
  }
  CobbleApp& app = open();
  ASSERT_EQ(app.session.connections.size(), 3u);
  const Scene scene = paint();
  const Rect& n = app.navigator_rect;
  // Three rows of 44 follow the heading of 32, which puts the button at 164 to 194 and the tree,
  // after the gap of 16, at 210.
  EXPECT_EQ(app.new_connection_rect.y0, n.y0 + 32 + 3 * 44);
  EXPECT_EQ(app.new_connection_rect.height(), 30);
  EXPECT_EQ(run(scene, "No connections yet"), nullptr);
  const TextRun* label = run(scene, "+  New connection");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->origin().x, n.x0 + 20);
  EXPECT_EQ(label->color, brem_ui::tokens::colors::WHITE);

  ASSERT_EQ(app.connection_row_hits.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const RowHit& hit = app.connection_row_hits[i];
    // A hit carries both the row's position and the connection's id. The two have to name the same
    // connection, or a click would act on a different one from the row it landed on.
    EXPECT_EQ(hit.position, i);
    EXPECT_EQ(hit.id, app.session.connections[i].id);
    const double y = n.y0 + 32 + 44 * static_cast<double>(i);
    // Rows are 40 high on a step of 44, so the 4 px between two rows belong to neither.
    EXPECT_EQ(hit.rect, (Rect{n.x0 + 8, y, n.x1 - 8, y + 40}));
  }
  // The tree starts where layout put it, right below the button and a gap.
  EXPECT_EQ(app.schema_tree.rect.y0, app.new_connection_rect.y1 + 16);
}

TEST_F(Paint, EngineBadgesAndStatusDots) {
  CobbleApp& app = open();
  const brem_ui::Colors& c = theme().colors;
  // The demo: the connected sample, a PostgreSQL and a MySQL profile.
  struct Case {
    const char* name;
    size_t position;
    bool connected;
    std::string badge;
    Color badge_fill;
    Color dot;
  };
  // The badge depends on the engine alone. The dot uses the info colour when connected; when
  // disconnected it is hue_text for the two servers here, and ink_muted for SQLite, which is
  // checked further down.
  std::vector<Case> cases = {
      {"connected sample", 0, true, "lite", c.hue_integer, c.info},
      {"disconnected PostgreSQL", 1, false, "pg", c.accent, c.hue_text},
      {"disconnected MySQL", 2, false, "sql", c.hue_text, c.hue_text},
  };
  ASSERT_EQ(app.session.connections[1].engine, EngineKind::Postgres);
  ASSERT_EQ(app.session.connections[2].engine, EngineKind::Mysql);
  // Writes the connected flag and leaves it that way, so later checks see what earlier ones set.
  // Each call paints anew because the colours depend on that flag.
  auto check = [&](const Case& k) {
    SCOPED_TRACE(k.name);
    app.session.connections[k.position].connected = k.connected;
    const Scene scene = paint();
    const Rect& row = app.connection_row_hits.at(k.position).rect;
    const auto badges = fills<brem_ui::RoundedRect>(scene, k.badge_fill);
    EXPECT_TRUE(std::any_of(badges.begin(), badges.end(), [&](auto& b) {
      return b.rect == Rect{row.x0 + 8, row.y0 + 9, row.x0 + 38, row.y0 + 31} && b.radius == 5;
    }));
    // Centred in the badge, whatever its width.
    bool badge_text = false;
    // All runs with this text are searched, since the same short word might be drawn elsewhere
    // too. Only one centred on the badge, at row offset (23, 20), counts; the tolerance covers
    // rounding in the halves.
    for (const TextRun* r : runs(scene, k.badge)) {
      const brem_ui::Point mid{r->origin().x + r->extent.width / 2,
                               r->origin().y + r->extent.height / 2};
      badge_text |= std::abs(mid.x - (row.x0 + 23)) < 1e-9 &&
                    std::abs(mid.y - (row.y0 + 20)) < 1e-9 && r->size == 10 &&
                    r->color == brem_ui::tokens::colors::WHITE;
    }
    EXPECT_TRUE(badge_text);
    // Looking for circles keeps the dot apart from the badge, which matters for MySQL, where both
    // have the same colour.
    const auto dots = fills<brem_ui::Circle>(scene, k.dot);
    EXPECT_TRUE(std::any_of(dots.begin(), dots.end(), [&](auto& d) {
      return d.center == brem_ui::Point{row.x1 - 12, row.y0 + 12} && d.radius == 3.5;
    }));
  };
  for (const Case& k : cases) check(k);
  check({"connected PostgreSQL", 1, true, "pg", c.accent, c.info});
  check({"disconnected SQLite", 0, false, "lite", c.hue_integer, c.ink_muted});

  // The active row is washed; a hovered other row is tinted.
  app.hovered_connection = 2;
  const Scene scene = paint();
  // By now the checks have marked row 0 as disconnected, so its wash must come from being the
  // active connection and not from the connected flag.
  const auto washed = fills<brem_ui::RoundedRect>(scene, palette().accent_wash);
  EXPECT_TRUE(std::any_of(washed.begin(), washed.end(), [&](auto& r) {
    return r.rect == app.connection_row_hits[0].rect && r.radius == 6;
  }));
  const auto tinted = fills<brem_ui::RoundedRect>(scene, palette().hover);
  EXPECT_TRUE(std::any_of(tinted.begin(), tinted.end(),
                          [&](auto& r) { return r.rect == app.connection_row_hits[2].rect; }));
  // The label takes the row's width less 56; the name ends before the
  // remove button, so a long one never runs under it or the dot.
  const TextRun* name = run(scene, app.session.connections[1].name);
  ASSERT_NE(name, nullptr);
  // The remove button starts 26 from the row's right edge, so ending at 30 leaves 4 px between the
  // name and the button.
  EXPECT_EQ(name->origin().x + *name->max_width, app.connection_row_hits[1].rect.x1 - 30);
  const double room = app.connection_row_hits[1].rect.width() - 56;
  // A label too long for the room is drawn shortened, so the same shortening is applied to find
  // the run. If it fits, the text searched for is the label itself.
  const TextRun* label =
      run(scene, d->text().elide_to_width(app.session.connections[1].label(), 10.5, room));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->max_width, room);
  EXPECT_EQ(label->color, theme().colors.ink_muted);
}

TEST_F(Paint, RemoveButtonOnlyOnAHoveredRowThatIsNotTheSample) {
  CobbleApp& app = open();
  const brem_ui::Colors& c = theme().colors;
  ASSERT_TRUE(app.session.connections[0].is_sample);

  app.hovered_connection = 0;
  paint();
  EXPECT_TRUE(app.remove_button_hits.empty()) << "the sample is never removable";

  app.hovered_connection = 1;
  const Rect row = app.connection_row_hits.at(1).rect;
  // Inside the row but well left of the button, so that the button appears without being hovered
  // itself.
  app.pointer = {row.x0 + 50, row.y0 + 10};
  Scene scene = paint();
  ASSERT_EQ(app.remove_button_hits.size(), 1u);
  const RowHit& hit = app.remove_button_hits[0];
  EXPECT_EQ(hit.position, 1u);
  EXPECT_EQ(hit.id, app.session.connections[1].id);
  // A square of 20 px, 6 from the right edge. The dot's centre, 12 from that edge and 12 down,
  // lies inside it, which is why both cannot be shown together.
  const Rect button{row.x1 - 26, row.y0 + 4, row.x1 - 6, row.y0 + 24};
  EXPECT_EQ(hit.rect, button);
  // The cross is two strokes 1.5 wide. The muted colour means only the row is hovered; the error
  // colour is kept for a pointer on the button.
  EXPECT_EQ(line_strokes(scene, c.ink_muted, 1.5).size(), 2u);
  EXPECT_TRUE(line_strokes(scene, c.error, 1.5).empty());
  // Its dot gives way to the button.
  const auto dots = fills<brem_ui::Circle>(scene, c.hue_text);
  EXPECT_FALSE(std::any_of(dots.begin(), dots.end(), [&](auto& d) {
    return d.center == brem_ui::Point{row.x1 - 12, row.y0 + 12};
  }));

  app.pointer = button.center();
  scene = paint();
  const auto cross = line_strokes(scene, c.error, 1.5);
  ASSERT_EQ(cross.size(), 2u);
  // The first stroke runs from upper left to lower right, 4 px either way from the button's
  // centre.
  EXPECT_EQ(std::get<brem_ui::Line>(cross[0].shape),
            (brem_ui::Line{{button.center().x - 4, button.center().y - 4},
                           {button.center().x + 4, button.center().y + 4}}));
  const auto back = fills<brem_ui::RoundedRect>(scene, palette().hover);
  EXPECT_TRUE(std::any_of(back.begin(), back.end(),
                          [&](auto& r) { return r.rect == button && r.radius == 5; }));

  app.hovered_connection.reset();
  paint();
  EXPECT_TRUE(app.remove_button_hits.empty());
}

TEST_F(Paint, ShadeDarkensWithTheRevealAndHidesTheNavigatorBelowAThousandth) {
  CobbleApp& app = open(700);
  // The override keeps the navigator meant to be open, while the loop sets the reveal by hand to
  // hold the slide at chosen points.
  app.navigator_override = NavigatorOverride::Open;
  struct Case {
    double reveal;
    int alpha;  // of 255; -1: no shade
    bool panel;
  };
  // The alpha is 128 times the reveal, rounded: 0.5 gives 64, 0.3 gives 38.4 and so 38, and 1/256
  // gives exactly 0.5, which becomes 1. At 0.001 nothing may be drawn at all, not even a shade
  // with alpha 0.
  const Case cases[] = {
      {1.0, 128, true},   {0.5, 64, true},
      {0.3, 38, true},    {0.00390625, 1, true},  // 0.5 rounds away from zero
      {0.001, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reveal);
    app.navigator_reveal = c.reveal;
    // The reveal was written directly, so the rects have to be laid out again before the paint
    // uses them.
    app.layout();
    const Scene scene = paint();
    std::vector<Rect> shades;
    for (const Scene::Command& cmd : scene.commands()) {
      const auto* f = std::get_if<Scene::Fill>(&cmd);
      const Rect* r = f ? std::get_if<Rect>(&f->shape) : nullptr;
      // Only red, green and blue are compared, because the alpha is the value under test. A lookup
      // by the full colour would miss a shade of the wrong strength and report it as absent.
      if (r && f->color.r == theme().colors.scrim.r && f->color.g == theme().colors.scrim.g &&
          f->color.b == theme().colors.scrim.b) {
        shades.push_back(*r);
        if (c.alpha >= 0) {
          EXPECT_EQ(f->color.to_rgba8()[3], c.alpha);
        }
      }
    }
    EXPECT_EQ(shades.size(), c.alpha >= 0 ? 1u : 0u);
    if (!shades.empty()) {
      // The shade covers the whole window and not only the part right of the navigator.
      EXPECT_EQ(shades[0], app.bounds_rect);
    }
    const TextRun* header = run(scene, "CONNECTIONS");
    EXPECT_EQ(header != nullptr, c.panel);
    if (header != nullptr) {
      // Right of the toggle, which stays over the navigator's corner.
      EXPECT_EQ(header->origin().x, app.navigator_rect.x0 + 14 + app.control_height + 6);
      EXPECT_EQ(header->origin().y, 14);
    }
  }
}

TEST_F(Paint, ToggleShowsACrossOnlyAboveHalfReveal) {
  CobbleApp& app = open(700);
  app.navigator_override = NavigatorOverride::Open;
  const Color ink = theme().colors.ink;
  struct Case {
    double reveal;
    bool cross;
  };
  // The change comes strictly above one half: at exactly 0.5 the three bars are still shown, and
  // the next value, just over it, already has the cross.
  for (const Case& c : {Case{0.0, false}, Case{0.5, false}, Case{0.5000001, true}, Case{1, true}}) {
    SCOPED_TRACE(c.reveal);
    app.navigator_reveal = c.reveal;
    app.layout();
    const Scene scene = paint();
    const Rect& t = app.navigator_toggle_rect;
    EXPECT_EQ(t, (Rect{10, 6, 36, 32})) << "K × K at (cx0 + 10, cy0 + (T − K) / 2)";
    // The stroke width tells the toggle's lines from others: the remove button's cross is drawn
    // with 1.5.
    const auto lines = line_strokes(scene, ink, 1.6);
    ASSERT_EQ(lines.size(), c.cross ? 2u : 3u);
    const brem_ui::Point m = t.center();
    const auto first = std::get<brem_ui::Line>(lines[0].shape);
    if (c.cross) {
      EXPECT_EQ(first, (brem_ui::Line{{m.x - 5, m.y - 5}, {m.x + 5, m.y + 5}}));
    } else {
      // The bars are 12 px wide, the first 5 above the centre and the last 5 below it. The cross
      // reaches 5 px from the centre in both directions.
      EXPECT_EQ(first, (brem_ui::Line{{m.x - 6, m.y - 5}, {m.x + 6, m.y - 5}}));
      EXPECT_EQ(std::get<brem_ui::Line>(lines[2].shape).p0.y, m.y + 5);
    }
  }
}

// ---- confirmation dialog ----

// The dialog's card: the panel-ground rounded rect 238 px tall.
std::optional<Rect> dialog_card(const Scene& scene, const brem_ui::Theme& theme) {
  // The ground colour alone is not specific to the dialog, so the height and the corner radius
  // have to match as well. Returns nothing when no dialog was painted.
  for (const auto& r :
       fills<brem_ui::RoundedRect>(scene, brem_ui::chrome::shell::panel_ground(theme))) {
    if (r.rect.height() == 238 && r.radius == 10) return r.rect;
  }
  return std::nullopt;
}

TEST_F(Paint, DialogIsAtMost520WideCentredWithItsButtonsOnEveryTab) {
  for (double width : {400.0, 1280.0}) {
    SCOPED_TRACE(width);
    CobbleApp& app = open(width);
    app.pending_confirmation = "DELETE FROM tracks";
    for (WorkspaceTab tab : {WorkspaceTab::Query, WorkspaceTab::Data, WorkspaceTab::Structure}) {
      SCOPED_TRACE(static_cast<int>(tab));
      app.set_tab(tab);
      d->settle();
      // Emptied first, so that the rects compared below can only come from this paint and not from
      // the tab before.
      app.confirm_run_rect = app.confirm_cancel_rect = {};
      const Scene scene = paint();
      const auto card = dialog_card(scene, theme());
      ASSERT_TRUE(card);
      // At 400 the card fills the window from edge to edge; at 1280 it is 520 wide and runs from
      // 380 to 900. Its height does not change, so it lies between 281 and 519 in both.
      const double w = std::min(width, 520.0);
      EXPECT_EQ(*card,
                (Rect{(width - w) / 2, (800 - 238) / 2.0, (width + w) / 2, (800 + 238) / 2.0}));
      // Cancel is 88 wide, Run 76, with 10 between them, and Run ends 20 from the card's edge. At
      // 1280 that makes Cancel 706 to 794 and Run 804 to 880, both from 471 to 503.
      EXPECT_EQ(app.confirm_cancel_rect,
                (Rect{card->x1 - 194, card->y1 - 48, card->x1 - 106, card->y1 - 16}));
      EXPECT_EQ(app.confirm_run_rect,
                (Rect{card->x1 - 96, card->y1 - 48, card->x1 - 20, card->y1 - 16}));
      const TextRun* title = run(scene, "Run destructive statement?");
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->origin(), (brem_ui::Point{card->x0 + 24, card->y0 + 22}));
      EXPECT_EQ(title->size, 18);
      const TextRun* where = run(scene, "Connection: " + app.session.connections[0].name +
                                            " \xC2\xB7 " + app.session.connections[0].label());
      ASSERT_NE(where, nullptr);
      // The card's width less 24 on each side, so a long connection name stays within the margins.
      EXPECT_EQ(where->max_width, w - 48);
      const TextRun* warning = run(scene, "This cannot be undone by the cobble.");
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->color, theme().colors.error);
      EXPECT_NE(run(scene, "Cancel"), nullptr);
      EXPECT_NE(run(scene, "Run"), nullptr);
      EXPECT_NE(run(scene, "DELETE FROM tracks"), nullptr);
    }
  }
}

TEST_F(Paint, DialogWithoutAnActiveConnectionSaysSo) {
  CobbleApp& app = open();
  app.pending_confirmation = "DROP TABLE albums;";
  // An index past the three demo connections. The dialog has to check it against the list before
  // reading a name, and say that there is no connection.
  app.session.active = 7;
  EXPECT_EQ(runs(paint(), "No active connection").size(), 1u);
}

TEST_F(Paint, DialogShowsOnlyTheFirst220CharactersOfTheStatement) {
  CobbleApp& app = open();
  // Words of two characters, one of them two-byte, so a cut by bytes or
  // inside a character would show; the 220th character starts a word.
  std::string sql;
  // Each word has 3 characters in 4 bytes, so 167 of them make 501 characters. The first 220 are
  // 73 whole words and the accented letter of the next, 294 bytes in all; 220 bytes would end
  // after only 55 words.
  for (int i = 0; i < 167; ++i) sql += "\xC3\xA9x ";
  ASSERT_EQ(brem::utf8::char_count(sql), 501u);
  app.pending_confirmation = sql;
  const Scene scene = paint();
  const Rect card = *dialog_card(scene, theme());
  const Rect box{card.x0 + 24, card.y0 + 74, card.x1 - 24, card.y0 + 144};
  std::vector<const TextRun*> lines;
  // The statement's lines are recognised by starting 10 px inside the box and lying within its
  // height, which leaves out other text of size 12.
  for (const TextRun* r : runs_of_size(scene, 12)) {
    if (r->origin().x == box.x0 + 10 && r->origin().y >= box.y0 && r->origin().y < box.y1) {
      lines.push_back(r);
    }
  }
  ASSERT_GE(lines.size(), 2u) << "the statement wraps in its box";
  EXPECT_EQ(lines[0]->origin().y, box.y0 + 10);
  std::string shown;
  for (const TextRun* r : lines) {
    EXPECT_EQ(r->color, theme().colors.ink);
    // The box keeps 10 px free on each side, and no line may run into that margin.
    EXPECT_LE(r->extent.width, box.width() - 20);
    EXPECT_LE(r->origin().y + r->extent.height, box.y1);
    // Wrapping drops the space at the break, so one is put back between lines to compare with the
    // unbroken text.
    shown += (shown.empty() ? "" : " ") + r->text;
  }
  const std::u32string all = brem::utf8::decode(sql);
  // Cut by characters on the decoded text and compared exactly, so neither an ellipsis nor a
  // missing half word would pass.
  EXPECT_EQ(shown, brem::utf8::encode(all.substr(0, 220)));
  EXPECT_EQ(app.pending_confirmation, sql) << "the full text stays pending";
}

// ---- frame order ----

TEST_F(Paint, LaterStepsPaintOverEarlierOnes) {
  CobbleApp& app = open(700);
  app.navigator_override = NavigatorOverride::Open;
  d->settle();
  app.poke_status_bubble();
  d->advance(std::chrono::milliseconds(500));  // the bubble has faded in
  app.pending_confirmation = "DELETE FROM tracks";
  const Scene scene = paint();
  // A command with a higher index is painted later and covers the earlier ones, so comparing first
  // positions gives the stacking order.
  const size_t tabs = first_index(scene, "Query");
  const size_t content = first_index(scene, "\xE2\x96\xB6  Run");
  const size_t navigator = first_index(scene, "CONNECTIONS");
  const size_t bubble = first_index(scene, app.status_line());
  const size_t dialog = first_index(scene, "Run destructive statement?");
  app.connection_form.open();
  // Positions are compared only within one scene. The form is checked in a scene of its own, in
  // which the dialog is still present beneath it.
  const Scene with_form = paint();
  EXPECT_GT(first_index(with_form, "Save"), first_index(with_form, "Run destructive statement?"))
      << "the form is painted last, over everything";
  EXPECT_LT(tabs, content);
  EXPECT_LT(content, navigator) << "a sliding navigator covers the content";
  EXPECT_LT(navigator, bubble);
  EXPECT_LT(bubble, dialog);
  // Together with the comparisons before it, this bounds all five positions by the number of
  // commands, so each stands for something that was really drawn.
  EXPECT_LT(dialog, scene.commands().size());
  // Each layer opened during the draw has to be closed again, or its effect would extend to
  // whatever is painted next.
  EXPECT_EQ(scene.open_layers(), 0);
}

// ---- pictures ----

// Every tab, the navigator docked, sliding and open, the snippet list and the
// confirmation, at both window sizes and both scales, saved for a person to
// look at when $COBBLE_PNG_DIR is set; a few pixels are checked either way.
TEST_F(Paint, Pictures) {
  const char* tabs[] = {"query", "data", "structure"};
  for (double scale : {1.0, 2.0}) {
    for (double width : {1280.0, 700.0}) {
      SCOPED_TRACE(width * scale);
      // The size and scale go into the file name, as in window_query_1280x800@2x, so the four
      // passes do not overwrite each other's pictures.
      const std::string size =
          std::to_string(static_cast<int>(width)) + "x800" + (scale == 2 ? "@2x" : "");
      d.reset();
      d = launch({.width = width, .scale = scale});
      d->settle();
      CobbleApp& app = app_of(*d);
      auto shot = [&](const std::string& name) {
        // Fields are changed directly between shots, so a frame is run first to bring the rendered
        // picture up to date.
        d->frame();
        brem_ui::Pixmap pix = d->render();
        test_support::save_picture(pix, "window_" + name + "_" + size);
        return pix;
      };
      auto at = [&](const brem_ui::Pixmap& pix, brem_ui::Point p) {
        // Rects are in window units while the picture has scale times as many pixels each way, so
        // at scale 2 the point (10, 6) is read at pixel (20, 12).
        return pix.pixel(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale));
      };
      for (int t = 0; t < 3; ++t) {
        app.set_tab(static_cast<WorkspaceTab>(t));
        d->settle();
        brem_ui::Pixmap pix = shot(tabs[t]);
        // The current tab's wash, left of its label.
        const Rect tab = app.tab_hits.at(static_cast<size_t>(t)).rect;
        // The wash is translucent, so the expected pixel is its colour blended over the header's
        // fill and not the wash colour by itself.
        EXPECT_TRUE(
            test_support::near(at(pix, {tab.x0 + 5, tab.y0 + tab.height() / 2}),
                               test_support::over(palette().accent_wash, palette().header_fill)));
      }
      app.set_tab(WorkspaceTab::Query);
      d->settle();

      app.snippets_open = true;
      app.hovered_connection = 1;
      brem_ui::Pixmap pix = shot("snippets");
      // Probed 6 px from the button's left edge, clear of the label, which starts at 14.
      EXPECT_TRUE(
          test_support::near(at(pix, {app.run_button_rect.x0 + 6, app.run_button_rect.center().y}),
                             theme().colors.accent));
      app.snippets_open = false;
      app.hovered_connection.reset();

      // The two widths take different paths: 1280 docks the navigator and 700 slides it over the
      // content. Both branches end by toggling back, so the shots that follow start from the same
      // state.
      if (width >= 820) {
        // The docked navigator on its way out, and closed.
        app.toggle_navigator(false);
        // A short advance without settling stops the animation partway, which is the state this
        // picture is for.
        d->advance(std::chrono::milliseconds(40));
        d->frame();
        shot("navigator_docked_moving");
        d->settle();
        shot("navigator_closed");
        app.toggle_navigator(false);
        d->settle();
      }
      if (width < 820) {
        app.toggle_navigator(true);
        d->advance(std::chrono::milliseconds(16));
        d->frame();
        d->advance(std::chrono::milliseconds(16));
        shot("navigator_sliding");
        d->settle();
        pix = shot("navigator_open");
        // The shade over the content, right of the navigator.
        EXPECT_TRUE(test_support::near(
            at(pix, {app.navigator_rect.x1 + 40, 700}),
            test_support::over(brem_ui::paint::with_alpha(theme().colors.scrim, 128),
                               theme().colors.ground)));
        app.toggle_navigator(true);
        d->settle();
      }

      // Shorter than the limit of 220 characters, so the picture shows the whole statement.
      app.pending_confirmation =
          "DELETE FROM tracks WHERE unit_price > 1.5 AND genre_id IN (SELECT genre_id FROM "
          "genres WHERE name LIKE '%Rock%') AND album_id IS NOT NULL";
      pix = shot("confirm");
      EXPECT_TRUE(
          test_support::near(at(pix, app.confirm_run_rect.center()), theme().colors.error, 40));

      app.pending_confirmation.reset();

      app.connection_form.open();
      shot("form");
      d->key(brem_ui::NamedKey::Escape);  // closes the form
      // An open form would cover every picture after this one, so the test stops here if the key
      // did not close it.
      ASSERT_FALSE(app.connection_form.is_open);

      // A long name stops before the dot, and before the remove button once hovered.
      ConnectionConfig long_name = ConnectionConfig::create(
          "Reporting replica for the quarterly finance close", EngineKind::Postgres);
      long_name.host = "reporting-replica-03.finance.internal.example";
      // Added straight to the session as the fourth row, index 3. It pushes the button and the
      // tree down by 44, hence the new layout before the shot.
      app.session.connections.push_back(long_name);
      app.layout();
      shot("navigator_long_name");
      app.hovered_connection = 3;
      shot("navigator_long_name_hovered");
      // The hover is cleared before the row is removed, so that index 3 does not remain set with
      // only three connections left.
      app.hovered_connection.reset();
      app.session.connections.pop_back();
      app.layout();
    }
  }
}

}  // namespace
}  // namespace cobble
