// The schema navigator: rows built from a catalog, scrolling, hit tests,
// what a draw records in the scene, and its accessibility nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "palette/palette.hpp"
#include "schema_tree/schema_tree.hpp"
#include "session/session.hpp"
#include "support/catalog_columns.hpp"

namespace cobble {
namespace {

using brem_ui::Point;
using brem_ui::Rect;
using test_support::column;

// The drawn runs are compared with these strings byte for byte. A marker pointing down means the
// row is open and one pointing right means it is closed; kDot stands in a column's text for NOT
// NULL.
const std::string kDown = "\xE2\x96\xBE";   // ▾
const std::string kRight = "\xE2\x96\xB8";  // ▸
const std::string kView = "\xE2\x97\xAB";   // ◫
const std::string kTable = "\xE2\x96\xA6";  // ▦
const std::string kDot = "\xC2\xB7";        // ·

TableInfo table(std::string name, std::vector<ColumnInfo> columns,
                std::optional<int64_t> rows = std::nullopt,
                RelationKind kind = RelationKind::Table) {
  // Leaving `rows` out gives the table no row count at all, which is not the same as a count of 0.
  TableInfo t;
  t.name = std::move(name);
  t.kind = kind;
  t.row_count = rows;
  t.columns = std::move(columns);
  return t;
}

// "main" with a table and a view, "public" with one table.
Catalog two_schemas() {
  // The two flags of column() are NOT NULL and key, in that order: `true, false` reads as a dot,
  // `true, true` as PK alone. Many tests count on this shape. With "main" open there are 4 rows,
  // and opening "albums" as well makes 7: main, albums, its 3 columns, album_list, public.
  return {
      {"main",
       {table("albums",
              {column("album_id", "INTEGER", true, true), column("title", "TEXT", true, false),
               column("released", "DATE", false, false)},
              12),
        table("album_list", {column("title", "TEXT", false, false)}, std::nullopt,
              RelationKind::View)}},
      {"public", {table("customers", {column("id", "integer", true, true)}, 3)}},
  };
}

// A row as one line: "S name", "T schema.table", "C schema.table text glyph".
std::string describe(const TreeRow& row) {
  // The alternatives are tried in turn and the last one is taken with std::get, so a row that is
  // none of the three throws instead of being described wrongly.
  if (auto* s = std::get_if<TreeRow::Schema>(&row.v)) return "S " + s->name;
  if (auto* t = std::get_if<TreeRow::Table>(&row.v)) return "T " + t->schema + "." + t->table;
  auto& c = std::get<TreeRow::Column>(row.v);
  return "C " + c.schema + "." + c.table + " " + c.text + " " + std::string(c.glyph);
}

// As strings, two lists that differ show up readably in a failed comparison.
std::vector<std::string> describe(const std::vector<TreeRow>& rows) {
  std::vector<std::string> out;
  for (const TreeRow& r : rows) out.push_back(describe(r));
  return out;
}

// Schemas keep the catalog's order. The tables of a schema follow it only if its name is in
// expanded_schemas, and the columns of a table only if its pair is in expanded_tables and the
// schema is open too. With "main" and "albums" open that gives 1 + 2 + 3 + 1 = 7 rows.
TEST(SchemaTreeRows, FollowTheExpandedSets) {
  struct Case {
    const char* what;
    std::set<std::string> schemas;
    std::set<TablePair> tables;
    std::vector<std::string> rows;
  } cases[] = {
      {"at start: main open",
       {"main"},
       {},
       {"S main", "T main.albums", "T main.album_list", "S public"}},
      {"all collapsed", {}, {}, {"S main", "S public"}},
      {"a table's columns: key, NOT NULL, nullable",
       {"main"},
       {{"main", "albums"}},
       {"S main", "T main.albums", "C main.albums album_id  PK  INTEGER #",
        "C main.albums title " + kDot + "  TEXT T", "C main.albums released  DATE @",
        "T main.album_list", "S public"}},
      {"a view's columns, and the second schema",
       {"main", "public"},
       {{"main", "album_list"}, {"public", "customers"}},
       {"S main", "T main.albums", "T main.album_list", "C main.album_list title  TEXT T",
        "S public", "T public.customers", "C public.customers id  PK  integer #"}},
      {"an expanded table in a collapsed schema shows nothing",
       {},
       {{"main", "albums"}},
       {"S main", "S public"}},
  };
  // Each case on a fresh tree, and all of them in turn on one tree, whose
  // rows are rewritten in place from one build to the next.
  SchemaTree reused;
  for (const Case& c : cases) {
    SchemaTree tree;
    tree.expanded_schemas = c.schemas;
    tree.expanded_tables = c.tables;
    tree.rebuild_rows(two_schemas());
    EXPECT_EQ(describe(tree.rows), c.rows) << c.what;

    reused.expanded_schemas = c.schemas;
    reused.expanded_tables = c.tables;
    reused.rebuild_rows(two_schemas());
    // Comparing whole rows rather than descriptions catches anything left from the build before,
    // for example when the second case shrinks the list from 4 rows to 2 and the third grows it to
    // 7.
    EXPECT_EQ(reused.rows, tree.rows) << c.what;
  }
}

TEST(SchemaTreeRows, ExpandedSetsCarryOverToAnotherCatalog) {
  SchemaTree tree;
  // A new tree already has "main" open, and many tests below rely on it by setting only
  // expanded_tables.
  EXPECT_EQ(tree.expanded_schemas, std::set<std::string>{"main"});
  tree.toggle_schema("public");
  tree.toggle_table({"public", "orders"});
  // Another connection whose catalog has a schema of the same name.
  const Catalog other = {{"public", {table("orders", {column("n", "INT", false, false)})}},
                         {"audit", {table("log", {})}}};
  // After the two toggles the open schemas are "main" and "public". "audit" is in neither set, so
  // its table "log" gets no row.
  tree.rebuild_rows(other);
  EXPECT_EQ(describe(tree.rows), (std::vector<std::string>{"S public", "T public.orders",
                                                           "C public.orders n  INT #", "S audit"}));
  // And back: nothing was pruned while "main" was not in the catalog.
  tree.rebuild_rows(two_schemas());
  // The five are main, albums, album_list, public and customers. The pair for "orders" is still in
  // the set but matches no table of this catalog, so it adds nothing.
  EXPECT_EQ(tree.rows.size(), 5u);
}

// The state methods work on the sets alone. This tree has no rows, and names that no catalog holds
// are accepted all the same.
TEST(SchemaTreeState, ToggleFlipsAndExpandOnlyAdds) {
  SchemaTree tree;
  tree.expand("main");
  EXPECT_TRUE(tree.expanded_schemas.contains("main"));
  tree.toggle_schema("main");
  EXPECT_FALSE(tree.expanded_schemas.contains("main"));
  // Two calls in a row tell expand() from a toggle: two toggles would leave "main" closed again.
  tree.expand("main");
  tree.expand("main");
  EXPECT_TRUE(tree.expanded_schemas.contains("main"));
  tree.toggle_table({"main", "a"});
  tree.toggle_table({"main", "b"});
  // The second toggle of "a" takes back the first, so only "b" is left.
  tree.toggle_table({"main", "a"});
  EXPECT_EQ(tree.expanded_tables, (std::set<TablePair>{{"main", "b"}}));
  tree.select(TablePair{"main", "b"});
  EXPECT_EQ(tree.selected, (TablePair{"main", "b"}));
  tree.select(std::nullopt);
  EXPECT_FALSE(tree.selected);
}

// A tree of `n` schema rows with room for `room` whole rows below the header.
SchemaTree with_rows(size_t n, double room) {
  // The rows are pushed in directly, so no catalog is needed, and nothing is drawn, so the heights
  // keep their defaults.
  SchemaTree tree;
  for (size_t i = 0; i < n; ++i) tree.rows.push_back({TreeRow::Schema{"s" + std::to_string(i)}});
  // A fraction in `room` leaves part of a row at the bottom, and a negative one makes the rect
  // shorter than its header.
  tree.rect = {0, 100, 268, 100 + tree.header_height + room * tree.row_height};
  return tree;
}

// The count is rounded down, so 9.99 rows of room give 9. With less room than the header needs it
// stays at 0 instead of going negative or wrapping round in an unsigned type.
TEST(SchemaTreeScroll, VisibleRowsCountWholeRowsBelowTheHeader) {
  struct Case {
    double room;
    size_t visible;
  } cases[] = {{10, 10}, {9.99, 9}, {0.5, 0}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(with_rows(0, c.room).visible_rows(), c.visible) << c.room;
}

// The new scroll is the old one plus `by`, held between 0 and rows minus visible rows, or 0 when
// they all fit. With 30 rows and room for 10 the last page starts at 20; with no room the limit is
// 30 itself. The sum comes before the clamp: from 25 by -24 gives 1, while clamping 25 to 2 first
// would have given 0. The extreme values of `by` have to clamp in the same way and must not
// overflow.
TEST(SchemaTreeScroll, ClampsToTheLastFullPage) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    size_t rows;
    double room;
    size_t from;
    int64_t by;
    size_t to;
  } cases[] = {
      {3, 10, 0, 5, 0},
      {30, 10, 0, 100, 20},
      {30, 10, 20, -100, 0},
      {30, 10, 5, 3, 8},
      {30, 10, 5, -3, 2},
      {30, 10, 0, kMax, 20},
      {30, 10, 20, kMin, 0},
      {30, 0, 0, 7, 7},
      {30, 0, 0, 31, 30},
      // Left past the end by a collapse: any turn clamps to the last page.
      {12, 10, 25, 1, 2},
      {12, 10, 25, -3, 2},
      {12, 10, 25, -24, 1},
      {5, 10, 25, -1, 0},
  };
  for (const Case& c : cases) {
    SchemaTree tree = with_rows(c.rows, c.room);
    // Set directly and not through scroll_by(), which is how the cases get a scroll beyond the
    // last page.
    tree.scroll = c.from;
    tree.scroll_by(c.by);
    EXPECT_EQ(tree.scroll, c.to) << c.rows << " rows, room " << c.room << ", from " << c.from
                                 << " by " << c.by;
  }
}

}  // namespace

// Readable failure messages.
void PrintTo(const TreeHit& hit, std::ostream* os) {
  // gtest finds this function by argument-dependent lookup, which does not look into an unnamed
  // namespace, so the unnamed namespace is closed before it and opened again after it. A hit holds
  // one alternative, so only one of the three branches writes.
  if (auto* h = std::get_if<TreeHit::ToggleSchema>(&hit.v)) *os << "ToggleSchema " << h->schema;
  if (auto* h = std::get_if<TreeHit::ToggleTable>(&hit.v))
    *os << "ToggleTable " << h->schema << "." << h->table;
  if (auto* h = std::get_if<TreeHit::Select>(&hit.v))
    *os << "Select " << h->schema << "." << h->table;
}

namespace {

// These three helpers build the expected hits, so that the case tables can name the kind of hit
// without spelling out the variant.
TreeHit hit_toggle_schema(std::string s) {
  return {TreeHit::ToggleSchema{std::move(s)}};
}
TreeHit hit_toggle_table(std::string s, std::string t) {
  return {TreeHit::ToggleTable{std::move(s), std::move(t)}};
}
TreeHit hit_select(std::string s, std::string t) {
  return {TreeHit::Select{std::move(s), std::move(t)}};
}

// The row hit is the scroll plus the whole number of row heights between the header and the point.
// At top + 48 with a scroll of 3 that is 2 + 3 = 5, the row of album_list. Nothing is hit outside
// the rect, in the header or once the index reaches the number of rows: scrolled by 5 the same
// point gives 7, one past the last row.
TEST(SchemaTreeHits, RowArithmetic) {
  // Rows: main, main.albums, 3 columns, main.album_list, public.
  SchemaTree tree;
  tree.expanded_tables = {{"main", "albums"}};
  tree.rebuild_rows(two_schemas());
  ASSERT_EQ(tree.rows.size(), 7u);
  // Room for 4.5 rows: the strip under the 4th row is half a row high.
  tree.rect = {0, 50, 268, 50 + 26 + 4.5 * 24};
  // Nothing has been drawn, so the default heights apply: 26 for the header and 24 for a row.
  const double top = 50 + 26;
  // The largest double below the header's lower edge, so the edge is tried with the smallest
  // possible step.
  const double below = std::nextafter(top, 0.0);
  struct Case {
    const char* what;
    // The rect's left and top edges belong to it, its right and bottom edges do not. On a table
    // row the toggle zone reaches from the left edge to just beyond 30.8: that value still
    // toggles, while 30.800000000000004 already selects. A column row has no such zone and selects
    // its table even at x = 10.
    Point at;
    size_t scroll;
    std::optional<TreeHit> hit;
  } cases[] = {
      {"in the header band", {100, below}, 0, std::nullopt},
      {"above the rect", {100, 49.99}, 0, std::nullopt},
      {"first row's top edge", {100, top}, 0, hit_toggle_schema("main")},
      {"just above the second row", {100, top + 24 - 1e-9}, 0, hit_toggle_schema("main")},
      {"second row's top edge", {100, top + 24}, 0, hit_select("main", "albums")},
      {"table row, x = left + 30", {30, top + 30}, 0, hit_toggle_table("main", "albums")},
      {"table row, x = left + 30.8", {30.8, top + 30}, 0, hit_toggle_table("main", "albums")},
      {"table row, x = the constant",
       {30.800000000000004, top + 30},
       0,
       hit_select("main", "albums")},
      {"table row, x = left + 31", {31, top + 30}, 0, hit_select("main", "albums")},
      {"table row, x = left", {0, top + 30}, 0, hit_toggle_table("main", "albums")},
      {"a column row selects its table", {10, top + 2 * 24 + 1}, 0, hit_select("main", "albums")},
      {"the strip below the last whole row hits the next",
       {100, top + 4 * 24 + 6},
       0,
       hit_select("main", "albums")},
      {"scrolled by 3", {100, top + 2 * 24}, 3, hit_select("main", "album_list")},
      {"scrolled: past the list's end", {100, top + 2 * 24}, 5, std::nullopt},
      {"scroll left past the end", {100, top}, 9, std::nullopt},
      {"x at the right edge", {268, top}, 0, std::nullopt},
      {"y at the bottom edge", {100, 50 + 26 + 4.5 * 24}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Assigned as it is, so that 5 and 9 reach hit_test() without being clamped.
    tree.scroll = c.scroll;
    EXPECT_EQ(tree.hit_test(c.at), c.hit) << c.what;
  }
}

// row_rect() and hit_test() must agree on where a row is, or a caller that places something by the
// rect would point at another row than the one a click finds.
TEST(SchemaTreeHits, RowRectsAreTheDrawnRowsThatTheHitsFind) {
  SchemaTree tree;
  tree.expanded_tables = {{"main", "albums"}};
  tree.rebuild_rows(two_schemas());
  ASSERT_EQ(tree.rows.size(), 7u);
  tree.rect = {10, 50, 278, 50 + 26 + 4.5 * 24};  // four whole rows
  const double top = 50 + 26;
  for (size_t scroll : {0u, 3u}) {
    tree.scroll = scroll;
    // One index more than there are rows, so the first invalid index is asked for as well.
    for (size_t i = 0; i < tree.rows.size() + 1; ++i) {
      SCOPED_TRACE(testing::Message() << "scroll " << scroll << ", row " << i);
      const std::optional<brem_ui::Rect> r = tree.row_rect(i);
      // Room for 4.5 rows shows 4, so scroll 0 has rects for rows 0 to 3 and scroll 3 for rows 3
      // to 6. The half row at the bottom gets no rect, although hit_test() does answer there.
      if (i < scroll || i >= scroll + 4 || i >= tree.rows.size()) {
        EXPECT_FALSE(r) << "not drawn";
        continue;
      }
      ASSERT_TRUE(r);
      const double y = top + static_cast<double>(i - scroll) * 24;
      // The rect spans the full width of the tree, without the inset that the selection and hover
      // backgrounds have.
      EXPECT_EQ(*r, (brem_ui::Rect{10, y, 278, y + 24}));
      // The hit inside it finds this very row.
      SchemaTree one = tree;
      // Scrolling a copy by `i` brings row i to the top, where its hit can be read without the
      // arithmetic under test. Both points lie one unit inside the right edge, well clear of the
      // toggle zone.
      one.scroll = i;
      EXPECT_EQ(tree.hit_test({r->x1 - 1, r->y0 + 1}), one.hit_test({r->x1 - 1, top + 1}));
    }
  }
}

// The zone is measured from the rect's left edge: 130 is 30 inside a rect that starts at 100 and
// toggles, 131 is 31 inside and selects. All three points are at y = 30, 4 units into the first
// row.
TEST(SchemaTreeHits, TheToggleEdgeMovesWithTheLeftEdge) {
  SchemaTree tree;
  tree.rows = {{TreeRow::Table{"main", "t"}}};
  tree.rect = {100, 0, 368, 400};
  EXPECT_EQ(tree.hit_test({130, 30}), hit_toggle_table("main", "t"));
  EXPECT_EQ(tree.hit_test({131, 30}), hit_select("main", "t"));
  EXPECT_EQ(tree.hit_test({99.99, 30}), std::nullopt);
}

TEST(SchemaTreeHits, BelowTheLastRowAndOnAnEmptyListNothing) {
  SchemaTree tree;
  tree.rect = {0, 0, 268, 400};
  // y = 40 is where a first row would be, from 26 to 50, but an empty list has none to hit.
  EXPECT_EQ(tree.hit_test({50, 40}), std::nullopt);
  tree.rows = {{TreeRow::Schema{"main"}}};
  EXPECT_EQ(tree.hit_test({50, 26 + 23.9}), hit_toggle_schema("main"));
  // Exactly one row height below the header gives index 1, and the list has only index 0.
  EXPECT_EQ(tree.hit_test({50, 26 + 24}), std::nullopt);
}

// --- drawing ---

struct Drawn {
  brem_ui::Scene scene;
  // The runs belong to `scene`, which is kept in the same object so that they can still be read
  // after draw() has returned.
  std::vector<const brem_ui::TextRun*> texts;
  // Every rounded-rectangle fill, in order.
  std::vector<std::pair<brem_ui::RoundedRect, brem_ui::Color>> rounded;
};

// Each call of draw() records into a new scene with the same renderer and theme. Drawing also
// rebuilds the tree's rows from the catalog and measures its heights, so the tests below need no
// rebuild_rows(), but must draw before they read a height or use row_top().
class SchemaTreeDraw : public ::testing::Test {
 protected:
  Drawn draw(SchemaTree& tree, const Catalog& catalog) {
    Drawn d;
    tree.draw(d.scene, brem_ui::Affine{}, text, theme, catalog);
    d.texts = d.scene.texts();
    // Only fills of rounded rectangles are kept, which takes in the column badges and the
    // selection and hover backgrounds. Other shapes are passed over.
    for (const auto& cmd : d.scene.commands()) {
      if (auto* f = std::get_if<brem_ui::Scene::Fill>(&cmd)) {
        if (auto* r = std::get_if<brem_ui::RoundedRect>(&f->shape))
          d.rounded.push_back({*r, f->color});
      }
    }
    return d;
  }
  // The runs whose top edge lies in the row starting at `row_top`.
  std::vector<const brem_ui::TextRun*> in_row(const Drawn& d, const SchemaTree& tree,
                                              double row_top) {
    std::vector<const brem_ui::TextRun*> out;
    for (const brem_ui::TextRun* r : d.texts) {
      // The upper bound is left out, so a run that starts exactly where the next row begins counts
      // for that row only.
      if (r->origin().y >= row_top && r->origin().y < row_top + tree.row_height) out.push_back(r);
    }
    return out;
  }
  // `i` counts drawn rows from the top, not entries of tree.rows. With a scroll of 5,
  // row_top(tree, 0) is the place of row 5.
  double row_top(const SchemaTree& tree, size_t i) {
    return tree.rect.y0 + tree.header_height + static_cast<double>(i) * tree.row_height;
  }

  brem_ui::TextRenderer text;
  brem_ui::Theme theme = brem_ui::Theme::light();
};

TEST_F(SchemaTreeDraw, MeasuresItsHeightsFromTheFont) {
  SchemaTree tree;
  // Heights far below the minimum show that draw() replaces them and does not keep what it finds.
  tree.row_height = 3;
  tree.header_height = 3;
  tree.rect = {0, 0, 268, 300};
  draw(tree, two_schemas());
  // Text height plus padding, but never less than 24: a text 15 high would give 23 and so 24. The
  // header has its own font size, padding and minimum.
  EXPECT_EQ(tree.row_height, std::max(text.measure("Ag", 12.5).height + 8, 24.0));
  EXPECT_EQ(tree.header_height, std::max(text.measure("Ag", 10).height + 12, 26.0));
}

TEST_F(SchemaTreeDraw, RowsReadAsTheyShouldAndSitWhereTheyShould) {
  SchemaTree tree;
  tree.expanded_tables = {{"main", "albums"}};
  // A rect away from the origin makes an x or y that forgets to add the rect's position show up as
  // wrong.
  tree.rect = {10, 200, 278, 600};
  Drawn d = draw(tree, two_schemas());
  const auto& c = theme.colors;
  const double L = 10, R = 278;

  ASSERT_FALSE(d.texts.empty());
  const brem_ui::TextRun* header = d.texts[0];
  EXPECT_EQ(header->text, "SCHEMA");
  EXPECT_EQ(header->size, 10);
  EXPECT_EQ(header->color, c.ink_muted);
  EXPECT_EQ(header->origin(),
            (Point{L + 14, 200 + (tree.header_height - header->extent.height) / 2}));

  // One expected run. An x of 0 marks a badge glyph whose place and colour are tested elsewhere;
  // no other run can have it, since the tree starts at 10.
  struct Expect {
    std::string text;
    double size;
    brem_ui::Color color;
    double x;  // left edge, or right edge when right_aligned
    bool right_aligned = false;
  };
  // The runs of a row are listed in drawing order: marker, glyph if there is one, name, count. A
  // schema's count is its number of tables, 2 for "main", and a table's count is its row count, 12
  // for "albums".
  const std::vector<std::vector<Expect>> rows = {
      {{kDown, 11, c.ink_muted, L + 8},
       {"main", 12.5, c.ink, L + 24},
       {"2", 11, c.ink_muted, R - 12, true}},
      {{kDown, 10, c.ink_muted, L + 18},
       {kTable, 12, c.accent, L + 32},
       {"albums", 12.5, c.ink, L + 50},
       {"12", 10.5, c.ink_muted, R - 14, true}},
      {{"#", 10, {}, 0}, {"album_id  PK  INTEGER", 11.5, c.ink_muted, L + 58}},
      {{"T", 10, {}, 0}, {"title " + kDot + "  TEXT", 11.5, c.ink_muted, L + 58}},
      {{"@", 10, {}, 0}, {"released  DATE", 11.5, c.ink_muted, L + 58}},
      // A view: its own glyph and colour, and no count.
      {{kRight, 10, c.ink_muted, L + 18},
       {kView, 12, c.hue_integer, L + 32},
       {"album_list", 12.5, c.ink, L + 50}},
      {{kRight, 11, c.ink_muted, L + 8},
       {"public", 12.5, c.ink, L + 24},
       {"1", 11, c.ink_muted, R - 12, true}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const double top = row_top(tree, i);
    const auto runs = in_row(d, tree, top);
    // The loop below indexes both lists with the same k, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(runs.size(), rows[i].size()) << "row " << i;
    for (size_t k = 0; k < runs.size(); ++k) {
      const Expect& e = rows[i][k];
      const brem_ui::TextRun& r = *runs[k];
      SCOPED_TRACE("row " + std::to_string(i) + " run " + std::to_string(k) + ": " + r.text);
      EXPECT_EQ(r.text, e.text);
      EXPECT_EQ(r.size, e.size);
      // Each run is centred by its own measured height, so runs of different sizes in one row
      // start at different y.
      EXPECT_DOUBLE_EQ(r.origin().y, tree.text_y(text, r.text, r.size, top));
      if (e.x == 0) continue;  // badge glyphs: see ColumnBadges
      EXPECT_EQ(r.color, e.color);
      EXPECT_DOUBLE_EQ(e.right_aligned ? r.origin().x + r.extent.width : r.origin().x, e.x);
    }
  }
  // The header and the runs of the seven rows, 20 in all. The checks by row cannot see a run drawn
  // outside those rows, but this total does.
  EXPECT_EQ(d.texts.size(), 1 + 3 + 4 + 2 + 2 + 2 + 3 + 3);
}

TEST_F(SchemaTreeDraw, TextYCentresThatVeryText) {
  SchemaTree tree;
  tree.row_height = 30;
  for (const std::string& s : {std::string("Ag"), kDown, kView, std::string("#")}) {
    // The height is that of the string itself, not one shared by the whole row. If it were 16, the
    // text would start at 100 + (30 - 16) / 2 = 107.
    const double h = text.measure(s, 12).height;
    EXPECT_DOUBLE_EQ(tree.text_y(text, s, 12, 100), 100 + (30 - h) / 2) << s;
  }
}

TEST_F(SchemaTreeDraw, NamesAreElidedToTheWidthLeft) {
  const std::string long_name = "customer_lifetime_value_by_region_and_quarter";
  const std::string long_type = "character varying(255) with a long declared type";
  Catalog cat = {{"main", {table(long_name, {column("c", long_type, false, false)}, 5)}}};
  // The limits are the width minus 94 for a table name and minus 68 for a column text, but at
  // least 24 each. At width 100 the name would be left with 6 and gets 24, while the column text
  // gets 32; at 60 both get the minimum.
  struct Case {
    double width;
    double name_max;
    double column_max;
  } cases[] = {{268, 268 - 94, 268 - 68}, {150, 56, 82}, {100, 24, 32}, {60, 24, 24}};
  for (const Case& c : cases) {
    SchemaTree tree;
    tree.expanded_tables = {{"main", long_name}};
    tree.rect = {0, 0, c.width, 400};
    Drawn d = draw(tree, cat);
    const auto table_row = in_row(d, tree, row_top(tree, 1));
    const auto column_row = in_row(d, tree, row_top(tree, 2));
    // Marker, glyph, name and count, so the name is run 2. A column row has its badge glyph first
    // and its text as run 1.
    ASSERT_EQ(table_row.size(), 4u);
    ASSERT_EQ(column_row.size(), 2u);
    const brem_ui::TextRun& name = *table_row[2];
    const brem_ui::TextRun& col = *column_row[1];
    EXPECT_EQ(name.text, text.elide_to_width(long_name, 12.5, c.name_max)) << c.width;
    EXPECT_LE(name.extent.width, c.name_max) << c.width;
    // Name and type are joined first and shortened as one text, so the end of the type is lost
    // before the name is touched.
    EXPECT_EQ(col.text, text.elide_to_width("c  " + long_type, 11.5, c.column_max)) << c.width;
    EXPECT_LE(col.extent.width, c.column_max) << c.width;
  }
  // A schema name is never shortened.
  SchemaTree tree;
  tree.rect = {0, 0, 60, 400};
  Drawn d = draw(tree, Catalog{SchemaInfo{long_name, {}}});
  EXPECT_EQ(in_row(d, tree, row_top(tree, 0))[1]->text, long_name);
}

TEST_F(SchemaTreeDraw, ALongSchemaNameIsCutAtItsCount) {
  const std::string long_name = "warehouse_reporting_archive_of_every_region_since_2009";
  SchemaTree tree;
  tree.rect = {0, 0, 268, 400};
  Drawn d = draw(tree, Catalog{SchemaInfo{long_name, {table("t", {}, 1), table("u", {}, 1)}}});
  const auto row = in_row(d, tree, row_top(tree, 0));
  ASSERT_EQ(row.size(), 3u);
  const brem_ui::TextRun& name = *row[1];
  const brem_ui::TextRun& count = *row[2];
  ASSERT_EQ(name.text, long_name);
  ASSERT_EQ(count.text, "2");
  // Without a real overlap between name and count the clip check below would prove nothing.
  ASSERT_GT(name.origin().x + name.extent.width, count.origin().x);
  // The name is drawn inside a layer that ends before the count.
  std::vector<brem_ui::Rect> clips;
  // The commands are replayed with a stack of clips, so its top is the innermost clip in force
  // when the name is drawn.
  bool name_clipped = false;
  for (const auto& cmd : d.scene.commands()) {
    if (auto* l = std::get_if<brem_ui::Scene::PushLayer>(&cmd)) {
      if (auto* r = std::get_if<brem_ui::Rect>(&l->clip)) clips.push_back(*r);
    } else if (std::holds_alternative<brem_ui::Scene::PopLayer>(cmd)) {
      clips.pop_back();
    } else if (auto* t = std::get_if<brem_ui::Scene::Text>(&cmd); t && t->run.text == long_name) {
      // The clip has to end at or before the count's left edge, and start no further right than
      // the name, or the beginning of the name would be cut as well.
      name_clipped = !clips.empty() && clips.back().x1 <= count.origin().x &&
                     clips.back().x0 <= name.origin().x;
    }
  }
  EXPECT_TRUE(name_clipped);

  // A name that fits is drawn without a layer.
  Drawn short_name = draw(tree, Catalog{SchemaInfo{"main", {table("t", {}, 1)}}});
  for (const auto& cmd : short_name.scene.commands()) {
    EXPECT_FALSE(std::holds_alternative<brem_ui::Scene::PushLayer>(cmd));
  }
}

// A selected table's row gets the accent wash, and a table or column row under the pointer gets
// the hover colour. A row has at most one background, and the wash of a selected table does not
// extend to its column rows.
TEST_F(SchemaTreeDraw, SelectionAndHoverBackgrounds) {
  const GridPalette p = grid_palette(theme);
  SchemaTree tree;
  tree.expanded_tables = {{"main", "albums"}};
  tree.rect = {0, 0, 268, 400};
  // The case table below works out its row positions while it is being built, so the heights must
  // be measured before that.
  draw(tree, two_schemas());  // heights measured
  const double rh = tree.row_height;
  auto shape = [&](size_t i) {
    // The shape is inset by 4 on both sides, so in a tree 268 wide it runs from 4 to 264. The
    // hover cases use the same edges: 3.99 and 264 are both outside.
    return brem_ui::RoundedRect{{4, row_top(tree, i), 264, row_top(tree, i) + rh}, 5};
  };
  struct Case {
    const char* what;
    std::optional<TablePair> selected;
    Point pointer;
    std::vector<std::pair<brem_ui::RoundedRect, brem_ui::Color>> backgrounds;  // badges left out
  } cases[] = {
      {"nothing", std::nullopt, {-10, -10}, {}},
      {"the selected table", TablePair{"main", "albums"}, {-10, -10}, {{shape(1), p.accent_wash}}},
      {"selected and hovered: selected wins",
       TablePair{"main", "albums"},
       {100, row_top(tree, 1) + 1},
       {{shape(1), p.accent_wash}}},
      {"hover on a view", std::nullopt, {100, row_top(tree, 5)}, {{shape(5), p.hover}}},
      {"hover on a column row of the selected table",
       TablePair{"main", "albums"},
       {100, row_top(tree, 3)},
       {{shape(1), p.accent_wash}, {shape(3), p.hover}}},
      {"hover on a schema row: no background", std::nullopt, {100, row_top(tree, 0) + 3}, {}},
      {"pointer just left of the shape", std::nullopt, {3.99, row_top(tree, 1)}, {}},
      {"pointer on the shape's right edge", std::nullopt, {264, row_top(tree, 1)}, {}},
      {"a selection in another schema of the same table name",
       TablePair{"public", "albums"},
       {-10, -10},
       {}},
  };
  for (const Case& c : cases) {
    tree.select(c.selected);
    tree.pointer = c.pointer;
    Drawn d = draw(tree, two_schemas());
    std::vector<std::pair<brem_ui::RoundedRect, brem_ui::Color>> backgrounds;
    for (const auto& r : d.rounded) {
      // A background here is 260 wide. The three badges of the open table are much narrower and
      // drop out.
      if (r.first.rect.width() > 100) backgrounds.push_back(r);
    }
    EXPECT_EQ(backgrounds, c.backgrounds) << c.what;
  }
}

TEST_F(SchemaTreeDraw, ABackgroundOnANarrowRectKeepsItsShapeValid) {
  SchemaTree tree;
  // Only 6 wide, so the two insets of 4 cross: the left one ends at 4, the right one at 2. Taken
  // in that order they would make a rectangle of negative width.
  tree.rect = {0, 0, 6, 400};
  tree.select(TablePair{"main", "albums"});
  Drawn d = draw(tree, two_schemas());
  ASSERT_FALSE(d.rounded.empty());
  // From min(L + 4, R − 4) to max(L + 4, R − 4): 2 to 4, radius half the width.
  EXPECT_EQ(
      d.rounded[0].first,
      (brem_ui::RoundedRect{{2, row_top(tree, 1), 4, row_top(tree, 1) + tree.row_height}, 1}));
}

// The badge's glyph comes from the row's own type, but its colour is looked up by the first word
// of the row's text. A name with a space in it is therefore looked up by its first part only:
// "signed up" finds the column "signed".
TEST_F(SchemaTreeDraw, ColumnBadges) {
  const double s = theme.glyph_badge_size;
  const auto& c = theme.colors;
  Catalog cat = {{"main",
                  {table("people", {column("id", "INTEGER", true, true),
                                    column("first name", "TEXT", false, false),
                                    column("signed up", "TIMESTAMP", false, false),
                                    column("signed", "BOOLEAN", false, false)})}}};
  SchemaTree tree;
  tree.expanded_tables = {{"main", "people"}};
  tree.rect = {20, 0, 288, 400};
  Drawn d = draw(tree, cat);
  // Four columns give four badges, and no background is among the fills, so the index in `rounded`
  // is also the column's.
  ASSERT_EQ(d.rounded.size(), 4u);
  struct Expect {
    brem_ui::Color fill;
    std::string glyph;
  } expect[] = {
      {kind_color(theme, ColumnKind::Integer), "#"},
      // No column "first": the quiet colour, though its glyph is its own.
      {c.ink_muted, "T"},
      // "signed" exists: its kind colour, not the row's own kind.
      {kind_color(theme, ColumnKind::Bool), "@"},
      {kind_color(theme, ColumnKind::Bool), "?"},
  };
  for (size_t i = 0; i < 4; ++i) {
    const double top = row_top(tree, 2 + i);
    // The badge starts 34 from the tree's left edge, here at 20 + 34 = 54, and is centred in the
    // height of its row.
    const brem_ui::Rect square{54, top + (tree.row_height - s) / 2, 54 + s,
                               top + (tree.row_height - s) / 2 + s};
    // The corner radius is 4, or half the side for a badge smaller than 8.
    EXPECT_EQ(d.rounded[i].first, (brem_ui::RoundedRect{square, std::min(s / 2, 4.0)})) << i;
    EXPECT_EQ(d.rounded[i].second, expect[i].fill) << i;
    const brem_ui::TextRun& g = *in_row(d, tree, top)[0];
    EXPECT_EQ(g.text, expect[i].glyph);
    // The glyph takes the colour the theme gives for text on that fill, so it changes along with
    // the fill.
    EXPECT_EQ(g.color, c.on_surface(expect[i].fill).first) << i;
    EXPECT_DOUBLE_EQ(g.origin().x + g.extent.width / 2, square.center().x);
    EXPECT_DOUBLE_EQ(g.origin().y + g.extent.height / 2, square.center().y);
  }
}

// A row carries names, not a reference to its table, so drawing has to find counts, kinds and
// column types again by name, and that search stops at the first schema that matches. Building the
// rows walks the whole catalog and does not have this limit.
TEST_F(SchemaTreeDraw, LookupsOnlySeeTheFirstSchemaOfAName) {
  // Two schemas called "main": rows list both, but lookups find the first.
  Catalog cat = {{"main", {table("a", {}, 7)}},
                 {"main", {table("b", {column("x", "INT", false, false)}, 9, RelationKind::View)}}};
  SchemaTree tree;
  tree.expanded_tables = {{"main", "b"}};
  tree.rect = {0, 0, 268, 400};
  Drawn d = draw(tree, cat);
  EXPECT_EQ(describe(tree.rows), (std::vector<std::string>{"S main", "T main.a", "S main",
                                                           "T main.b", "C main.b x  INT #"}));
  // The second schema row counts the first schema's tables.
  EXPECT_EQ(in_row(d, tree, row_top(tree, 2)).back()->text, "1");
  // "b" is not found: the table glyph in accent, no count, a quiet badge.
  const auto b = in_row(d, tree, row_top(tree, 3));
  // Marker, glyph and name. Had "b" been found, it would be drawn as the view it is, with the
  // view's glyph and colour.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1]->text, kTable);
  EXPECT_EQ(b[1]->color, theme.colors.accent);
  ASSERT_EQ(d.rounded.size(), 1u);
  EXPECT_EQ(d.rounded[0].second, theme.colors.ink_muted);
}

TEST_F(SchemaTreeDraw, OnlyTheRowsThatFitAreDrawn) {
  SchemaTree tree;
  tree.expanded_tables = {{"main", "albums"}};
  tree.rect = {0, 0, 268, 26 + 3.9 * 24};
  Drawn d = draw(tree, two_schemas());
  ASSERT_EQ(tree.visible_rows(), 3u);
  EXPECT_EQ(tree.rows.size(), 7u);
  // The header, then main with 3 runs, albums with 4 and the first column with 2. The fourth row
  // has only 0.9 of its height and is left out.
  EXPECT_EQ(d.texts.size(), 1 + 3 + 4 + 2);
  EXPECT_EQ(d.texts.back()->text, "album_id  PK  INTEGER");

  tree.scroll = 5;
  d = draw(tree, two_schemas());
  EXPECT_EQ(d.texts.size(), 1 + 3 + 3);  // album_list and public
  // Run 0 is the header, which does not scroll, so run 1 belongs to the first row drawn,
  // album_list, now in the top position.
  EXPECT_EQ(d.texts[1]->origin().y, tree.text_y(text, kRight, 10, row_top(tree, 0)));

  // A collapse leaves the scroll past the end: only the header is drawn.
  tree.toggle_schema("main");
  d = draw(tree, two_schemas());
  EXPECT_EQ(tree.rows.size(), 2u);
  // draw() leaves the scroll as it is, even where no row can be shown for it.
  EXPECT_EQ(tree.scroll, 5u);
  EXPECT_EQ(d.texts.size(), 1u);
  // Until the wheel turns.
  tree.scroll_by(-3);
  d = draw(tree, two_schemas());
  EXPECT_EQ(tree.scroll, 0u);
  EXPECT_EQ(d.texts.size(), 1 + 3 + 3);
}

// --- accessibility ---

TEST(SchemaTreeNodes, EveryTableOfEverySchemaWithTheSessionsSelection) {
  Session session = Session::create();
  session.catalog = two_schemas();
  session.selected_table = TablePair{"main", "album_list"};

  // The nodes are built from the session alone. No SchemaTree takes part, so what is scrolled away
  // or collapsed on screen does not matter here.
  const std::vector<brem_ui::AccessNode> nodes = schema_nodes(session);
  ASSERT_EQ(nodes.size(), 2u);
  const brem_ui::AccessNode& main = nodes[0];
  EXPECT_EQ(main.role, brem_ui::Role::TreeItem);
  EXPECT_EQ(main.label, "main");
  ASSERT_TRUE(main.semantic_id());
  EXPECT_EQ(*main.semantic_id(), "db.schema:main");
  EXPECT_TRUE(main.focusable);
  EXPECT_EQ(main.expanded, true);
  ASSERT_EQ(main.children.size(), 2u);

  // The semantic ids have a zero byte between schema and table, so the length must be given or the
  // string would end there: 13 + 1 + 6 = 20 for "albums" and 13 + 1 + 10 = 24 for "album_list".
  struct Expect {
    std::string label, description, semantic;
    bool selected;
  } expect[] = {
      {"albums", "Table", std::string("db.table:main\0albums", 20), false},
      {"album_list", "View", std::string("db.table:main\0album_list", 24), true},
  };
  for (size_t i = 0; i < 2; ++i) {
    const brem_ui::AccessNode& n = main.children[i];
    EXPECT_EQ(n.role, brem_ui::Role::TreeItem);
    EXPECT_EQ(n.label, expect[i].label);
    EXPECT_EQ(n.description, expect[i].description);
    ASSERT_TRUE(n.semantic_id());
    EXPECT_EQ(*n.semantic_id(), expect[i].semantic);
    EXPECT_TRUE(n.focusable);
    EXPECT_EQ(n.selected, expect[i].selected) << n.label;
    // The tree of nodes stops at the tables; their columns do not appear.
    EXPECT_TRUE(n.children.empty());
  }
  // "public" counts as expanded too, although a new SchemaTree would show it closed.
  EXPECT_EQ(nodes[1].expanded, true);
  ASSERT_EQ(nodes[1].children.size(), 1u);
  EXPECT_FALSE(nodes[1].children[0].selected);

  // Without a Session selection nothing is selected, and an empty catalog has no nodes.
  session.selected_table.reset();
  for (const auto& n : schema_table_nodes(session.catalog[0], session.selected_table))
    EXPECT_FALSE(n.selected);
  session.catalog.clear();
  EXPECT_TRUE(schema_nodes(session).empty());
}

}  // namespace
}  // namespace cobble
