// The navigator over the built-in sample database: what a fresh SQLite
// connection shows, choosing a table through a press, and its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "palette/palette.hpp"
#include "schema_tree/schema_tree.hpp"
#include "session/session.hpp"
#include "support/pictures.hpp"

namespace cobble {
namespace {

Session sample_session() {
  Session s = Session::create();
  s.connections.push_back(ConnectionConfig::sample());
  s.active = 0;
  s.connect_active();
  s.wait_replies();
  return s;
}

std::vector<std::string> table_rows(const SchemaTree& tree) {
  std::vector<std::string> out;
  for (const TreeRow& r : tree.rows) {
    if (auto* s = std::get_if<TreeRow::Schema>(&r.v)) out.push_back("S " + s->name);
    if (auto* t = std::get_if<TreeRow::Table>(&r.v)) out.push_back("T " + t->table);
  }
  return out;
}

size_t row_of(const SchemaTree& tree, const std::string& table) {
  for (size_t i = 0; i < tree.rows.size(); ++i) {
    auto* t = std::get_if<TreeRow::Table>(&tree.rows[i].v);
    if (t && t->table == table) return i;
  }
  ADD_FAILURE() << "no row for " << table;
  return 0;
}

bool has_fill(const brem_ui::Scene& scene, brem_ui::Color color) {
  for (const auto& cmd : scene.commands()) {
    auto* f = std::get_if<brem_ui::Scene::Fill>(&cmd);
    if (f && f->color == color) return true;
  }
  return false;
}

class SampleTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.connected) << session.status.text;
    // Where the navigator puts the tree with three connections listed.
    tree.rect = {0, 210, 268, 800};
  }
  brem_ui::Scene draw() {
    brem_ui::Scene scene;
    tree.draw(scene, brem_ui::Affine{}, text, theme, session.catalog);
    return scene;
  }
  double row_middle(size_t i) const {
    return tree.rect.y0 + tree.header_height + (static_cast<double>(i) + 0.5) * tree.row_height;
  }

  Session session = sample_session();
  SchemaTree tree;
  brem_ui::TextRenderer text;
  brem_ui::Theme theme = brem_ui::Theme::light();
};

TEST_F(SampleTree, AFreshSqliteConnectionShowsMainOpenWithEveryRelation) {
  draw();
  EXPECT_EQ(table_rows(tree),
            (std::vector<std::string>{"S main", "T track_catalog", "T albums", "T artists",
                                      "T customers", "T genres", "T invoices", "T tracks"}));
}

TEST_F(SampleTree, APressOnATableChoosesItAndItsPageArrives) {
  // Connecting selected the first table in the Session only: the accessibility
  // nodes say so, the drawn navigator highlights nothing yet.
  ASSERT_EQ(session.selected_table, (TablePair{"main", "albums"}));
  EXPECT_FALSE(has_fill(draw(), grid_palette(theme).accent_wash));
  EXPECT_TRUE(schema_nodes(session)[0].children[row_of(tree, "albums") - 1].selected);

  const size_t tracks = row_of(tree, "tracks");
  const double y = row_middle(tracks);
  EXPECT_EQ(tree.hit_test({30, y}), (TreeHit{TreeHit::ToggleTable{"main", "tracks"}}));
  const std::optional<TreeHit> hit = tree.hit_test({31, y});
  ASSERT_EQ(hit, (TreeHit{TreeHit::Select{"main", "tracks"}}));

  const uint64_t pages = session.page_generation;
  session.page_offset = 200;
  const auto& chosen = std::get<TreeHit::Select>(hit->v);
  choose_table(session, tree, {chosen.schema, chosen.table});
  EXPECT_EQ(session.selected_table, (TablePair{"main", "tracks"}));
  EXPECT_EQ(session.page_offset, 0u);
  EXPECT_EQ(tree.selected, (TablePair{"main", "tracks"}));

  session.wait_replies();
  EXPECT_EQ(session.page_generation, pages + 1);
  ASSERT_TRUE(session.table_page) << session.status.text;
  const TableInfo* info = find_table(session.catalog, "main", "tracks");
  ASSERT_NE(info, nullptr);
  std::vector<std::string> names;
  for (const ColumnInfo& c : info->columns) names.push_back(c.name);
  EXPECT_EQ(session.table_page->columns, names);
  ASSERT_TRUE(info->row_count);
  EXPECT_EQ(static_cast<int64_t>(session.table_page->rows.size()),
            std::min<int64_t>(*info->row_count, 100));

  // Now both agree: the row is highlighted and its node selected.
  brem_ui::Scene scene = draw();
  EXPECT_TRUE(has_fill(scene, grid_palette(theme).accent_wash));
  const auto nodes = schema_nodes(session);
  const auto& kids = nodes[0].children;
  const auto selected = std::count_if(kids.begin(), kids.end(), [](auto& n) { return n.selected; });
  EXPECT_EQ(selected, 1);
  EXPECT_TRUE(kids[tracks - 1].selected);
}

TEST_F(SampleTree, Pictures) {
  tree.toggle_table({"main", "tracks"});
  draw();  // rows and heights, for the pointer below
  tree.select(TablePair{"main", "albums"});
  const size_t tracks = row_of(tree, "tracks");
  tree.pointer = {120, row_middle(tracks + 2)};  // hovering a column row

  const GridPalette palette = grid_palette(theme);
  for (double scale : {1.0, 2.0}) {
    brem_ui::Scene scene;
    // The navigator panel the tree sits in.
    scene.fill(brem_ui::FillRule::NonZero, {}, palette.panel_fill, brem_ui::Rect{0, 0, 268, 800});
    tree.draw(scene, brem_ui::Affine{}, text, theme, session.catalog);
    brem_ui::Pixmap pix(static_cast<int>(268 * scale), static_cast<int>(800 * scale));
    brem_ui::render_scene(scene, pix, scale, palette.panel_fill);
    test_support::save_picture(pix, scale == 1 ? "schema_tree" : "schema_tree@2x");

    auto at = [&](double x, double y) {
      return pix.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // The selected row's wash, left of its triangle.
    EXPECT_TRUE(test_support::near(at(10, row_middle(row_of(tree, "albums"))),
                                   test_support::over(palette.accent_wash, palette.panel_fill)));
    // The hovered column row, and a row that is neither.
    EXPECT_TRUE(test_support::near(at(10, row_middle(tracks + 2)),
                                   test_support::over(palette.hover, palette.panel_fill)));
    EXPECT_TRUE(
        test_support::near(at(10, row_middle(row_of(tree, "artists"))), palette.panel_fill));
    // The first column's badge (track_id, an integer), left of its glyph.
    EXPECT_TRUE(test_support::near(at(35.5, row_middle(tracks + 1)),
                                   kind_color(theme, ColumnKind::Integer)));
  }
}

}  // namespace
}  // namespace cobble
