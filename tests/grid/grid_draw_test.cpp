// What the grid paints, read back from the recorded scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brem_ui/render/paint.hpp"
#include "grid_fixture.hpp"
#include "palette/palette.hpp"

namespace cobble {
namespace {

using namespace grid_test;
using brem_ui::Affine;
using brem_ui::Rect;
using brem_ui::Scene;
using brem_ui::TextRun;

const brem_ui::Theme& theme() {
  static const brem_ui::Theme t = brem_ui::Theme::light();
  return t;
}

Scene draw(const ResultGrid& g, const QueryResult& r, const Affine& t = {}) {
  Scene s;
  g.draw(s, t, renderer(), theme(), r);
  EXPECT_EQ(s.open_layers(), 0);
  return s;
}

std::vector<std::string> texts(const Scene& s) {
  std::vector<std::string> out;
  for (const TextRun* run : s.texts()) out.push_back(run->text);
  return out;
}

const TextRun* run_with(const Scene& s, const std::string& text) {
  for (const TextRun* run : s.texts())
    if (run->text == text) return run;
  return nullptr;
}

template <class Shape>
std::vector<std::pair<brem_ui::Color, Shape>> fills(const Scene& s) {
  std::vector<std::pair<brem_ui::Color, Shape>> out;
  for (const Scene::Command& c : s.commands())
    if (auto* f = std::get_if<Scene::Fill>(&c))
      if (auto* shape = std::get_if<Shape>(&f->shape)) out.push_back({f->color, *shape});
  return out;
}

TEST(GridDraw, HeaderLabelsAndCellsInDisplayOrder) {
  // Row 2 is short: its score is drawn as NULL.
  const QueryResult r = table({"id", "name", "score"},
                              {{I(1), T("Ada"), F(2.5)}, {I(2), N(), N()}, {I(3), T("bob")}});
  ResultGrid g;
  g.viewport = {0, 0, 600, 300};
  g.fit_columns(r, renderer());
  g.click_header(1, r);
  g.click_header(1, r);  // descending: bob, Ada, NULL
  EXPECT_EQ(texts(draw(g, r)), (std::vector<std::string>{"id", "name \u25BC", "score",  //
                                                         "3", "bob", "NULL",            //
                                                         "1", "Ada", "2.5",             //
                                                         "2", "NULL", "NULL"}));
  g.click_header(1, r);
  g.first_visible_row = 1;  // NULL, Ada, bob from the second position on
  EXPECT_EQ(texts(draw(g, r)), (std::vector<std::string>{"id", "name \u25B2", "score", "1", "Ada",
                                                         "2.5", "3", "bob", "NULL"}));
}

TEST(GridDraw, LongCellTextsAreCutAfter60Characters) {
  const std::string sixty(60, 'a');
  std::string sixty_one_e;
  for (int i = 0; i < 61; ++i) sixty_one_e += "\xC3\xA9";  // é, two bytes each
  std::string fifty_seven_e;
  for (int i = 0; i < 57; ++i) fifty_seven_e += "\xC3\xA9";
  const QueryResult r = column({T(sixty), T(sixty + "b"), T(sixty_one_e)});
  ResultGrid g;
  g.viewport = {0, 0, 2000, 300};
  g.column_widths = {1900};  // wide enough that the renderer elides nothing
  g.sort(r);
  EXPECT_EQ(texts(draw(g, r)),
            (std::vector<std::string>{"c", sixty, std::string(57, 'a') + "\u2026",
                                      fifty_seven_e + "\u2026"}));
}

TEST(GridDraw, NumbersRightAlignedAndCellColours) {
  const QueryResult r =
      table({"n", "t", "wide"}, {{I(42), T("text"), I(INT64_MIN)}, {N(), F(0.5), T("x")}});
  ResultGrid g;
  g.viewport = {20, 10, 620, 300};
  g.column_widths = {200, 150, 70};
  g.sort(r);
  const GridPalette palette = grid_palette(theme());
  const Scene s = draw(g, r);
  const double top0 = 10 + 30, top1 = top0 + 26;

  const TextRun* n = run_with(s, "42");
  ASSERT_NE(n, nullptr);
  EXPECT_DOUBLE_EQ(n->origin().x, 20 + 200 - 10 - n->extent.width);
  EXPECT_DOUBLE_EQ(n->origin().y, top0 + (26 - n->extent.height) / 2);
  EXPECT_EQ(n->color, palette.number_ink);
  EXPECT_FALSE(n->max_width);

  const TextRun* text = run_with(s, "text");
  ASSERT_NE(text, nullptr);
  EXPECT_DOUBLE_EQ(text->origin().x, 220 + 10);
  EXPECT_EQ(text->max_width, 130);
  EXPECT_EQ(text->color, theme().colors.ink);

  // Wider than its column: starts at the left margin, not left of it.
  const TextRun* wide = run_with(s, "-9223372036854775808");
  ASSERT_NE(wide, nullptr);
  ASSERT_GT(wide->extent.width, 50);
  EXPECT_DOUBLE_EQ(wide->origin().x, 370 + 10);

  const TextRun* null = run_with(s, "NULL");
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null->color, palette.null_ink);
  EXPECT_DOUBLE_EQ(null->origin().y, top1 + (26 - null->extent.height) / 2);
  const TextRun* half = run_with(s, "0.5");
  ASSERT_NE(half, nullptr);
  EXPECT_DOUBLE_EQ(half->origin().x, 220 + 150 - 10 - half->extent.width);

  const TextRun* header = run_with(s, "t");
  ASSERT_NE(header, nullptr);
  EXPECT_DOUBLE_EQ(header->origin().x, 230);
  EXPECT_DOUBLE_EQ(header->origin().y, 10 + (30 - header->extent.height) / 2);
  EXPECT_EQ(header->max_width, 130);
  EXPECT_EQ(header->size, 13);

  // Everything goes through the grid's transform.
  const Scene moved = draw(g, r, Affine::translate(5, 7));
  EXPECT_DOUBLE_EQ(run_with(moved, "text")->origin().x, 235);
  EXPECT_DOUBLE_EQ(run_with(moved, "text")->origin().y, text->origin().y + 7);
}

TEST(GridDraw, NoColumnsShowsOneTextAndNothingElse) {
  QueryResult update;
  update.affected = 3;
  QueryResult rows_without_columns;
  rows_without_columns.returns_rows = true;
  struct Case {
    const QueryResult& r;
    const char* text;
  };
  for (const Case& c : {Case{update, "Statement executed."},
                        Case{rows_without_columns, "Query returned no columns."}}) {
    ResultGrid g;
    g.viewport = {40, 50, 400, 300};
    g.column_widths = {100};  // stale widths change nothing
    const Scene s = draw(g, c.r);
    ASSERT_EQ(s.commands().size(), 2u) << "the ground and one text";
    auto* ground = std::get_if<Scene::Fill>(&s.commands()[0]);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->color, theme().colors.ground);
    EXPECT_EQ(std::get<Rect>(ground->shape), g.viewport);
    const TextRun& run = std::get<Scene::Text>(s.commands()[1]).run;
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.origin(), (brem_ui::Point{56, 66}));
    EXPECT_EQ(run.size, 14);
    EXPECT_EQ(run.color, theme().colors.ink_muted);
    EXPECT_FALSE(run.max_width);
  }
}

// Columns and no rows: the header band, the column rules down to the rows'
// area, the underline and the border, inside and after the clip layer.
TEST(GridDraw, ColumnsWithoutRows) {
  const QueryResult r = table({"a", "b"}, {});
  const GridPalette palette = grid_palette(theme());
  for (double height : {180.0, 20.0}) {
    ResultGrid g;
    g.viewport = {10, 20, 410, 20 + height};
    g.column_widths = {100, 150};
    g.sort(r);
    const Scene s = draw(g, r);
    const double rule_bottom = height == 180 ? 20 + 30 + 5 * 26 : 20 + height;
    EXPECT_EQ(texts(s), (std::vector<std::string>{"a", "b"}));

    std::vector<std::string> kinds;
    for (const Scene::Command& c : s.commands()) {
      if (auto* push = std::get_if<Scene::PushLayer>(&c)) {
        EXPECT_EQ(std::get<Rect>(push->clip), g.viewport);
        EXPECT_EQ(push->alpha, 1.f);
        kinds.push_back("push");
      } else if (std::holds_alternative<Scene::PopLayer>(c)) {
        kinds.push_back("pop");
      } else if (auto* st = std::get_if<Scene::StrokeShape>(&c)) {
        if (auto* line = std::get_if<brem_ui::Line>(&st->shape)) {
          if (line->p0.x == line->p1.x) {  // a column rule
            EXPECT_EQ(st->color, palette.rule);
            EXPECT_EQ(st->style.width, 1);
            EXPECT_EQ(line->p0.y, 20);
            EXPECT_EQ(line->p1.y, rule_bottom) << height;
            kinds.push_back("rule " + std::to_string(static_cast<int>(line->p0.x)));
          } else {
            EXPECT_EQ(st->color, brem_ui::surface::edge_on(palette.header_fill));
            EXPECT_EQ(st->style.width, 1.5);
            EXPECT_EQ(*line, (brem_ui::Line{{10, 50}, {260, 50}}));
            kinds.push_back("underline");
          }
        } else {
          EXPECT_EQ(std::get<Rect>(st->shape), g.viewport);
          EXPECT_EQ(st->color, theme().colors.rule);
          EXPECT_EQ(st->style.width, 1);
          kinds.push_back("border");
        }
      } else if (auto* f = std::get_if<Scene::Fill>(&c)) {
        if (f->color == palette.header_fill) {
          EXPECT_EQ(std::get<Rect>(f->shape), (Rect{10, 20, 410, 50}));
          kinds.push_back("band");
        }
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"push", "band", "rule 110", "rule 260", "underline",
                                               "pop", "border"}));
  }
}

// Of a large result only what the viewport shows is drawn: columns from the
// first that reaches the left edge to the last that starts inside it, and the
// rows that fit.
TEST(GridDraw, OnlyVisibleColumnsAndRows) {
  std::vector<std::string> names;
  for (int j = 0; j < 50; ++j) names.push_back("c" + std::to_string(j));
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) {
    Row row;
    for (int j = 0; j < 50; ++j) row.push_back(T(std::to_string(i) + ":" + std::to_string(j)));
    rows.push_back(std::move(row));
  }
  const QueryResult r = table(names, std::move(rows));
  ResultGrid g;
  g.viewport = {100, 0, 500, 30 + 3 * 26 + 10};  // three rows
  g.column_widths.assign(50, 100);
  g.sort(r);
  // Column 1 ends exactly at the left edge and column 6 starts exactly at the
  // right one: both are drawn; column 0 and column 7 on are not.
  g.scroll_x = 200;
  g.first_visible_row = 997;  // the last three rows
  EXPECT_EQ(texts(draw(g, r)),
            (std::vector<std::string>{"c1",    "c2",    "c3",    "c4",    "c5",    "c6",     //
                                      "997:1", "997:2", "997:3", "997:4", "997:5", "997:6",  //
                                      "998:1", "998:2", "998:3", "998:4", "998:5", "998:6",  //
                                      "999:1", "999:2", "999:3", "999:4", "999:5", "999:6"}));
}

// Stripes follow positions in the row order (odd ones), the hovered row takes
// the hover colour instead, and a row index outside the result ends the rows.
TEST(GridDraw, StripesHoverAndRowsThatAreGone) {
  const QueryResult r = column({I(0), I(1), I(2), I(3), I(4), I(5)});
  const GridPalette palette = grid_palette(theme());
  ResultGrid g;
  g.viewport = {0, 0, 300, 30 + 5 * 26};
  g.column_widths = {120};
  g.sort(r);
  g.first_visible_row = 1;  // positions 1 to 5 in slots 0 to 4
  g.hovered_row = 3;
  std::vector<std::pair<std::string, double>> backgrounds;
  for (auto& [color, rect] : fills<Rect>(draw(g, r))) {
    if (color != palette.stripe && color != palette.hover) continue;
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.x1, 120) << "rows end with the content";
    EXPECT_EQ(rect.y1, rect.y0 + 26);
    backgrounds.push_back({color == palette.stripe ? "stripe" : "hover", rect.y0});
  }
  EXPECT_EQ(backgrounds, (std::vector<std::pair<std::string, double>>{
                             {"stripe", 30}, {"hover", 30 + 2 * 26}, {"stripe", 30 + 4 * 26}}));

  g.row_order = {0, 1, 9, 2};  // stale: index 9 is not in the result
  g.first_visible_row = 0;
  EXPECT_EQ(texts(draw(g, r)), (std::vector<std::string>{"c", "0", "1"}));
  g.first_visible_row = SIZE_MAX;  // stale, far beyond the order: no rows
  EXPECT_EQ(texts(draw(g, r)), (std::vector<std::string>{"c"}));
}

TEST(GridDraw, ScrollBarOnlyForARealOverflow) {
  const QueryResult r = table({"a"}, {});
  struct Case {
    double total;  // column width; the viewport is 400 wide
    double scroll;
    bool bar;
    double thumb_x0, thumb_x1;
  };
  const Case cases[] = {
      {400.5, 0, false, 0, 0},        {400.6, 0, true, 0, 400 * 400 / 400.6},
      {800, 200, true, 100, 300},      // half the width, scrolled halfway
      {800, 400, true, 200, 400},      // scrolled to the end
      {40000, 0, true, 0, 32},         // at least 8 % of the viewport
      {40000, 19800, true, 184, 216},  // halfway
  };
  for (const Case& c : cases) {
    ResultGrid g;
    g.viewport = {0, 0, 400, 200};
    g.column_widths = {c.total};
    g.scroll_x = c.scroll;
    auto bars = fills<brem_ui::RoundedRect>(draw(g, r));
    if (!c.bar) {
      EXPECT_TRUE(bars.empty()) << c.total;
      continue;
    }
    ASSERT_EQ(bars.size(), 2u) << c.total;
    EXPECT_EQ(bars[0].first, grid_palette(theme()).stripe);
    EXPECT_EQ(bars[0].second, (brem_ui::RoundedRect{{0, 196, 400, 199}, 1.5}));
    EXPECT_EQ(bars[1].first, theme().colors.ink_muted);
    EXPECT_NEAR(bars[1].second.rect.x0, c.thumb_x0, 1e-9) << c.total;
    EXPECT_NEAR(bars[1].second.rect.x1, c.thumb_x1, 1e-9) << c.total;
    EXPECT_EQ(bars[1].second.rect.y0, 196);
    EXPECT_EQ(bars[1].second.radius, 1.5);
  }
}

// A frame that shows the same cells again lays out no text: every label and
// cell is found in the renderer's cache.
TEST(GridDraw, RepeatedFramesMeasureFromTheCache) {
  std::vector<Row> rows;
  for (int i = 0; i < 200; ++i)
    rows.push_back({I(i * 7919), T("cached row " + std::to_string(i)), F(i / 7.0), N()});
  const QueryResult r = table({"id", "name", "ratio", "nothing"}, std::move(rows));
  const brem_ui::TextRenderer fresh(theme().font_family);  // a cache of its own
  ResultGrid g;
  g.viewport = {0, 0, 800, 600};
  g.fit_columns(r, fresh);
  Scene s;
  g.draw(s, {}, fresh, theme(), r);
  const size_t after_first = fresh.cached_layouts();
  EXPECT_GT(after_first, 0u);
  s.reset();
  g.draw(s, {}, fresh, theme(), r);
  EXPECT_EQ(fresh.cached_layouts(), after_first);
}

}  // namespace
}  // namespace cobble
