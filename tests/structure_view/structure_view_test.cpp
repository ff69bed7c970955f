// The structure view, read back from the scene as rows of texts: hand-built
// tables for the section rules, and the sample database's own tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "palette/palette.hpp"
#include "session/session.hpp"
#include "structure_view/structure_view.hpp"
#include "support/catalog_columns.hpp"
#include "support/pictures.hpp"
#include "support/scene_reading.hpp"

namespace cobble {
namespace {

using brem_ui::Rect;
using brem_ui::TextRun;
using test_support::bands;
using test_support::column;
using test_support::lines;
using test_support::run;

// The UTF-8 bytes of the dash, spelled as escapes so the match does not hang on how the source is
// encoded. In the tables below it fills References on a primary key row and Unique on a plain
// index.
const std::string kDash = "\xE2\x80\x94";  // —

// Tests measure with the same renderer that draws, so positions built from the measured heights
// hold whatever font is in use.
class StructureView : public ::testing::Test {
 protected:
  // A Rect holds edges, not a size: left 8, top 50, right 1272, bottom 800, so the default is 1264
  // wide.
  brem_ui::Scene draw(const TableInfo& table, Rect rect = {8, 50, 1272, 800}) {
    brem_ui::Scene scene;
    draw_structure(scene, brem_ui::Affine{}, text, theme, rect, table);
    return scene;
  }

  brem_ui::TextRenderer text;
  brem_ui::Theme theme = brem_ui::Theme::light();
};

// Shared by the tests that compare whole lines and by the metrics test, which looks up these
// column headers one by one. The order is the order on screen, left to right.
const std::vector<std::string> kColumnsHeader = {"Name", "Type", "Null", "Key", "Default"};
const std::vector<std::string> kKeysHeader = {"Constraint", "Column", "References"};
const std::vector<std::string> kIndexesHeader = {"Index", "Unique", "Columns"};

TEST_F(StructureView, TitleNamesTheColumnAndRowCounts) {
  TableInfo t;
  t.name = "orders";
  t.row_count = 1200;
  t.columns = {column("a", "INT", false, false), column("b", "INT", false, false),
               column("c", "INT", false, false)};
  // A view's row_count stays unset, which is not the same as zero: the title then drops the rows
  // part, while the empty table below still says "0 rows".
  TableInfo v;
  v.name = "recent";
  v.kind = RelationKind::View;
  v.columns = {column("a", "INT", false, false), column("b", "INT", false, false)};
  TableInfo empty;
  empty.name = "nothing";
  empty.row_count = 0;
  // The cases refer to the tables above rather than copy them, so those must outlive the array.
  struct Case {
    const TableInfo& table;
    std::string title;
  } cases[] = {{t, "orders   (3 columns, 1200 rows)"},
               {v, "recent   (2 columns)"},
               {empty, "nothing   (0 columns, 0 rows)"}};
  for (const Case& c : cases) {
    brem_ui::Scene scene = draw(c.table);
    // The title is the first text drawn.
    const TextRun* title = scene.texts().at(0);
    EXPECT_EQ(title->text, c.title);
    EXPECT_EQ(title->size, 16);
    EXPECT_EQ(title->color, theme.colors.ink);
    // The title is inset 4 px from the rect's left edge, 8 + 4 = 12; section titles start at the
    // edge itself.
    EXPECT_EQ(title->origin(), (brem_ui::Point{12, 50}));
  }
  // No columns: the COLUMNS title and header row, nothing more.
  EXPECT_EQ(lines(draw(empty)),
            (std::vector<std::vector<std::string>>{
                {"nothing   (0 columns, 0 rows)"}, {"COLUMNS"}, kColumnsHeader}));
}

TEST_F(StructureView, SectionsAppearByWhatTheTableHas) {
  // The last two arguments of column() are NOT NULL and primary key. KEYS thus has two independent
  // causes, a column flagged as key or an entry in foreign_keys, and the cases try each alone and
  // both together.
  IndexInfo unique_ab{"ix_ab", true, {"a", "b"}};
  IndexInfo plain_c{"ix_c", false, {"c"}};
  ForeignKeyInfo fk{"c", "others", "id"};
  struct Case {
    const char* what;
    std::vector<ColumnInfo> columns;
    std::vector<ForeignKeyInfo> fks;
    std::vector<IndexInfo> indexes;
    std::vector<std::string> sections;
  } cases[] = {
      {"no keys, an index",
       {column("a", "INT", false, false)},
       {},
       {plain_c},
       {"COLUMNS", "INDEXES"}},
      {"a primary key alone", {column("a", "INT", true, true)}, {}, {}, {"COLUMNS", "KEYS"}},
      {"a foreign key alone", {column("c", "INT", false, false)}, {fk}, {}, {"COLUMNS", "KEYS"}},
      {"everything",
       {column("a", "INT", true, true)},
       {fk},
       {unique_ab, plain_c},
       {"COLUMNS", "KEYS", "INDEXES"}},
      {"nothing but columns", {column("a", "INT", false, false)}, {}, {}, {"COLUMNS"}},
  };
  for (const Case& c : cases) {
    TableInfo t;
    t.name = "t";
    t.columns = c.columns;
    t.foreign_keys = c.fks;
    t.indexes = c.indexes;
    brem_ui::Scene scene = draw(t);
    std::vector<std::string> sections;
    // Text size tells the section titles apart: 11 here, against 16 for the title, 11.5 for column
    // headers, 12.5 for cells and 10 for badge glyphs. Giving another text size 11 would put it in
    // this list.
    for (const TextRun* r : scene.texts())
      if (r->size == 11) sections.push_back(r->text);
    EXPECT_EQ(sections, c.sections) << c.what;
  }
}

TEST_F(StructureView, MetricsPlaceEverySectionAndRow) {
  const StructureMetrics m = measure_structure_metrics(text);
  // Each line height is the measured text plus padding, but never under a floor. A title measuring
  // 18 gives 28 and is raised to 30; one measuring 22 gives 32 and stays.
  EXPECT_EQ(m.title_line, std::max(text.measure("Ag", 16).height + 10, 30.0));
  EXPECT_EQ(m.section_title_line, std::max(text.measure("Ag", 11).height + 4, 18.0));
  EXPECT_EQ(m.header_row, std::max(text.measure("Ag", 11.5).height + 12, 28.0));
  EXPECT_EQ(m.body_row, std::max(text.measure("Ag", 12.5).height + 10, 26.0));

  // Chosen so that all three sections appear: two columns, two key rows (the primary key "a" and
  // the foreign key on "b") and one index.
  TableInfo t;
  t.name = "t";
  t.columns = {column("a", "INT", true, true), column("b", "TEXT", false, false)};
  t.foreign_keys = {{"b", "u", "id"}};
  t.indexes = {{"ix", false, {"b"}}};
  const Rect rect{8, 50, 708, 800};
  brem_ui::Scene scene = draw(t, rect);
  // Sections stack downwards with 18 px between them. With each height at its floor (30, 18, 28,
  // 26), COLUMNS is at 80 and its rows at 126; KEYS follows at 126 + 52 + 18 = 196 with rows at
  // 242, and INDEXES at 312 with rows at 358.
  const double columns_y = 50 + m.title_line;
  const double columns_body = columns_y + m.section_title_line + m.header_row;
  const double keys_y = columns_body + 2 * m.body_row + 18;
  const double keys_body = keys_y + m.section_title_line + m.header_row;
  const double indexes_y = keys_body + 2 * m.body_row + 18;
  const double indexes_body = indexes_y + m.section_title_line + m.header_row;

  struct Title {
    std::string text;
    double y;
  } titles[] = {{"COLUMNS", columns_y}, {"KEYS", keys_y}, {"INDEXES", indexes_y}};
  for (const Title& title : titles) {
    const TextRun* r = run(scene, title.text);
    ASSERT_NE(r, nullptr) << title.text;
    EXPECT_EQ(r->origin(), (brem_ui::Point{8, title.y})) << title.text;
    EXPECT_EQ(r->color, theme.colors.ink_muted);
  }

  const GridPalette p = grid_palette(theme);
  // Takes the y where the rows begin and works back up. For 126 and a 28 px header the fill runs
  // from 98 to 126, and the 1 px rule lies over its bottom edge, from 125 to 126.
  auto header = [&](double body) {
    return std::vector<std::pair<Rect, brem_ui::Color>>{
        {{8, body - m.header_row, 708, body}, p.header_fill}, {{8, body - 1, 708, body}, p.rule}};
  };
  auto stripe = [&](double y) {
    return std::pair<Rect, brem_ui::Color>{{8, y, 708, y + m.body_row}, p.stripe};
  };
  // The vectors are compared whole, so order counts and an extra band fails as surely as a missing
  // one.
  std::vector<std::pair<Rect, brem_ui::Color>> want;
  for (auto& b : header(columns_body)) want.push_back(b);
  want.push_back(stripe(columns_body + m.body_row));  // the second column
  for (auto& b : header(keys_body)) want.push_back(b);
  want.push_back(stripe(keys_body));  // the primary key row; the foreign key has none
  // The single index row is unstriped, so only the header bands are added.
  for (auto& b : header(indexes_body)) want.push_back(b);
  EXPECT_EQ(bands(scene, rect), want);

  // Header texts sit 6 px right of their column, centred in the header row.
  const double xs[] = {0, 200, 360, 430, 510};
  // Each x is a column's offset from the rect's left edge: "Key" is expected at 8 + 430 + 6 = 444.
  for (size_t i = 0; i < kColumnsHeader.size(); ++i) {
    const TextRun* r = run(scene, kColumnsHeader[i]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, 11.5);
    EXPECT_EQ(r->color, theme.colors.ink);
    EXPECT_DOUBLE_EQ(r->origin().x, 8 + xs[i] + 6);
    EXPECT_DOUBLE_EQ(r->origin().y,
                     columns_body - m.header_row + (m.header_row - r->extent.height) / 2);
  }
  // A cell: 12.5 px, 6 px in, centred in its body row.
  const TextRun* b = run(scene, "b");
  // "b" is also drawn in KEYS and in INDEXES. The run wanted is the one in COLUMNS, on the second
  // row, hence the one body_row added to the expected y.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 12.5);
  EXPECT_DOUBLE_EQ(b->origin().x, 14);
  EXPECT_DOUBLE_EQ(b->origin().y, columns_body + m.body_row + (m.body_row - b->extent.height) / 2);
  EXPECT_DOUBLE_EQ(run(scene, "ix")->origin().x, 14);
  // References begins at the same offset, 360, as Null does in the COLUMNS section.
  EXPECT_DOUBLE_EQ(run(scene, "u.id")->origin().x, 8 + 360 + 6);
}

TEST_F(StructureView, ColumnCellsAndTheirColours) {
  TableInfo t;
  t.name = "t";
  t.columns = {column("id", "INTEGER", true, true), column("note", "TEXT", false, false),
               column("price", "NUMERIC(10,2)", true, false, "0.99"),
               column("seen", "TIMESTAMP", false, false, "CURRENT_TIMESTAMP")};
  brem_ui::Scene scene = draw(t);
  const auto all = lines(scene);
  // Seven lines are the title, COLUMNS, its header and four rows; three more are KEYS, its header
  // and the primary key row. Column rows therefore start at index 3.
  ASSERT_EQ(all.size(), 7u + 3u);  // then KEYS, for "id"
  EXPECT_EQ(all[3], (std::vector<std::string>{"id", "#", "INTEGER", "NOT NULL", "PK"}));
  // Nullable without a default: Key and Default stay empty.
  EXPECT_EQ(all[4], (std::vector<std::string>{"note", "T", "TEXT", "nullable"}));
  // Empty cells leave no text, so a place in the line does not tell the column: "0.99" comes fifth
  // here, just as "PK" does for "id". The x checks at the end of the test tell Key from Default.
  EXPECT_EQ(all[5], (std::vector<std::string>{"price", "$", "NUMERIC(10,2)", "NOT NULL", "0.99"}));
  EXPECT_EQ(all[6],
            (std::vector<std::string>{"seen", "@", "TIMESTAMP", "nullable", "CURRENT_TIMESTAMP"}));

  const auto& c = theme.colors;
  EXPECT_EQ(run(scene, "id")->color, c.ink);
  EXPECT_EQ(run(scene, "INTEGER")->color, c.ink_muted);
  EXPECT_EQ(run(scene, "NOT NULL")->color, c.error);
  EXPECT_EQ(run(scene, "nullable")->color, c.ink_muted);
  EXPECT_EQ(run(scene, "PK")->color, c.hue_text);
  EXPECT_EQ(run(scene, "0.99")->color, c.ink_muted);
  // Key texts start at 8 + 430 + 6 = 444 and Default texts at 524, which proves that the default
  // did not slide into the empty Key cell.
  EXPECT_DOUBLE_EQ(run(scene, "PK")->origin().x, 8 + 430 + 6);
  EXPECT_DOUBLE_EQ(run(scene, "0.99")->origin().x, 8 + 510 + 6);
}

TEST_F(StructureView, KindBadgesSitLeftOfTheTypeColumn) {
  TableInfo t;
  t.name = "t";
  t.columns = {column("seen", "TIMESTAMP", false, false), column("ok", "BOOLEAN", false, false)};
  brem_ui::Scene scene = draw(t, {8, 50, 1272, 800});
  const StructureMetrics m = measure_structure_metrics(text);
  const double s = theme.glyph_badge_size;
  const double body = 50 + m.title_line + m.section_title_line + m.header_row;
  std::vector<std::pair<brem_ui::RoundedRect, brem_ui::Color>> badges;
  // Badges are picked out by shape, as rounded fills; the header and stripe bands are plain Rects.
  // The count checked below also shows that nothing else in the view is rounded.
  for (const auto& cmd : scene.commands()) {
    auto* f = std::get_if<brem_ui::Scene::Fill>(&cmd);
    if (f && std::holds_alternative<brem_ui::RoundedRect>(f->shape))
      badges.push_back({std::get<brem_ui::RoundedRect>(f->shape), f->color});
  }
  // A timestamp's badge colour is no theme entry of its own but an even mix of two.
  const brem_ui::Color temporal = mix_srgb(theme.colors.hue_integer, theme.colors.info, 0.5f);
  ASSERT_EQ(badges.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The badge is centred in its row: with rows from 126, a 26 px row and a 16 px badge, the
    // first top is 126 + 5 = 131. The corner radius is half the size, capped at 4.
    const double top = body + i * m.body_row + (m.body_row - s) / 2;
    EXPECT_EQ(badges[i].first,
              (brem_ui::RoundedRect{{8 + 178, top, 8 + 178 + s, top + s}, std::min(s / 2, 4.0)}));
  }
  EXPECT_EQ(badges[0].second, temporal);
  EXPECT_EQ(badges[1].second, theme.colors.error);
  // "@" belongs to the timestamp; the boolean column has another glyph, so the lookup is
  // unambiguous.
  const TextRun* glyph = run(scene, "@");
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->size, 10);
  EXPECT_EQ(glyph->color, theme.colors.on_surface(temporal).first);
  // The glyph's middle, not its left edge, is compared with the badge's middle, so the check holds
  // for any glyph width.
  EXPECT_DOUBLE_EQ(glyph->origin().x + glyph->extent.width / 2, 8 + 178 + s / 2);
}

TEST_F(StructureView, KeysListThePrimaryKeyFirstThenForeignKeys) {
  TableInfo t;
  t.name = "line_items";
  // Key columns out of their column order in the table: rows follow the table.
  t.columns = {column("qty", "INT", true, false), column("order_id", "INT", true, true),
               column("line", "INT", true, true), column("product_id", "INT", false, false)};
  // The indexes are given out of column order too, with the one on product_id first; their rows
  // keep the order of this list.
  t.foreign_keys = {{"product_id", "products", "id"}};
  t.indexes = {{"ix_product", false, {"product_id"}},
               {"ix_order_line", true, {"order_id", "line"}}};
  const auto all = lines(draw(t));
  // The last nine lines are KEYS with its header and three rows, then INDEXES with its header and
  // two rows. The seven before them, the title and the COLUMNS section, are left out of the
  // comparison.
  const std::vector<std::vector<std::string>> tail(all.end() - 9, all.end());
  EXPECT_EQ(tail, (std::vector<std::vector<std::string>>{
                      {"KEYS"},
                      kKeysHeader,
                      {"PRIMARY KEY", "order_id", kDash},
                      {"PRIMARY KEY", "line", kDash},
                      {"FOREIGN KEY", "product_id", "products.id"},
                      {"INDEXES"},
                      kIndexesHeader,
                      {"ix_product", kDash, "product_id"},
                      {"ix_order_line", "UNIQUE", "order_id, line"},
                  }));
  brem_ui::Scene scene = draw(t);
  EXPECT_EQ(run(scene, "PRIMARY KEY")->color, theme.colors.hue_text);
  EXPECT_EQ(run(scene, "FOREIGN KEY")->color, theme.colors.hue_integer);
  EXPECT_EQ(run(scene, "products.id")->color, theme.colors.ink_muted);
  EXPECT_EQ(run(scene, "UNIQUE")->color, theme.colors.info);
  // Occurrences count from zero: dashes 0 and 1 are the References cells of the two primary key
  // rows, and dash 2 is the Unique cell of ix_product.
  EXPECT_EQ(run(scene, kDash, 2)->color, theme.colors.ink_muted);  // the plain index
}

// --- the sample database ---

class SampleStructure : public StructureView {
 protected:
  // The connect is answered by a worker, so the catalog can be read only after wait_replies. If
  // the assertion fails here, gtest skips the test body.
  void SetUp() override {
    session.connections.push_back(ConnectionConfig::sample());
    session.connect_active();
    session.wait_replies();
    ASSERT_TRUE(session.connected) << session.status.text;
  }
  // Waits for each statement's reply before returning, so a later statement can build on an
  // earlier one. A failed ASSERT leaves this helper only; the calling test carries on, marked as
  // failed.
  void execute(const std::string& sql) {
    session.run_query(sql);
    session.wait_replies();
    ASSERT_NE(session.status.kind, SessionStatus::Error) << sql << ": " << session.status.text;
  }
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing table
  // yields the static empty one, so the returned reference is valid either way. Look the table up
  // again after running a statement rather than hold on to the reference.
  const TableInfo& table(const std::string& name) {
    const TableInfo* t = find_table(session.catalog, "main", name);
    EXPECT_NE(t, nullptr) << name;
    static const TableInfo none;
    return t ? *t : none;
  }
  // Initialised with the fixture, hence before SetUp uses it.
  Session session = Session::create();
};

TEST_F(SampleStructure, TracksHasForeignKeysIndexesAndDefaults) {
  const auto all = lines(draw(table("tracks")));
  // The row count is read from the catalog, so changing the amount of sample data does not break
  // the test. track_id is the primary key and yet "nullable": the Null cell shows the column's own
  // NOT NULL flag, and being a key does not alter it. Genre rows precede album rows in KEYS and
  // INDEXES although the columns stand the other way round.
  const std::vector<std::vector<std::string>> want = {
      {"tracks   (8 columns, " + std::to_string(*table("tracks").row_count) + " rows)"},
      {"COLUMNS"},
      kColumnsHeader,
      {"track_id", "#", "INTEGER", "nullable", "PK"},
      {"name", "T", "TEXT", "NOT NULL"},
      {"album_id", "#", "INTEGER", "nullable"},
      {"genre_id", "#", "INTEGER", "nullable"},
      {"duration_ms", "#", "INTEGER", "NOT NULL"},
      {"unit_price", "$", "NUMERIC(10,2)", "NOT NULL", "0.99"},
      {"explicit", "?", "BOOLEAN", "NOT NULL", "0"},
      {"composer", "T", "TEXT", "nullable"},
      {"KEYS"},
      kKeysHeader,
      {"PRIMARY KEY", "track_id", kDash},
      {"FOREIGN KEY", "genre_id", "genres.genre_id"},
      {"FOREIGN KEY", "album_id", "albums.album_id"},
      {"INDEXES"},
      kIndexesHeader,
      {"idx_tracks_genre", kDash, "genre_id"},
      {"idx_tracks_album", kDash, "album_id"},
  };
  EXPECT_EQ(all, want);
}

TEST_F(SampleStructure, ACompositeKeyAndAUniqueIndexMadeOnTheSample) {
  execute(
      "CREATE TABLE playlist_tracks (playlist_id INTEGER NOT NULL, "
      "track_id INTEGER NOT NULL REFERENCES tracks(track_id), position INTEGER, "
      "PRIMARY KEY (playlist_id, track_id))");
  // Needs the table from the statement above, whose reply has already been waited for.
  execute("CREATE UNIQUE INDEX idx_playlist_position ON playlist_tracks(playlist_id, position)");
  const auto all = lines(draw(table("playlist_tracks")));
  // Each column of the composite key gets a row of its own, whereas the index joins its columns in
  // one cell. track_id is listed twice in KEYS, as part of the primary key and as a foreign key.
  // The primary key itself adds no row to INDEXES.
  const std::vector<std::vector<std::string>> want = {
      {"playlist_tracks   (3 columns, 0 rows)"},
      {"COLUMNS"},
      kColumnsHeader,
      {"playlist_id", "#", "INTEGER", "NOT NULL", "PK"},
      {"track_id", "#", "INTEGER", "NOT NULL", "PK"},
      {"position", "#", "INTEGER", "nullable"},
      {"KEYS"},
      kKeysHeader,
      {"PRIMARY KEY", "playlist_id", kDash},
      {"PRIMARY KEY", "track_id", kDash},
      {"FOREIGN KEY", "track_id", "tracks.track_id"},
      {"INDEXES"},
      kIndexesHeader,
      {"idx_playlist_position", "UNIQUE", "playlist_id, position"},
  };
  EXPECT_EQ(all, want);
}

TEST_F(SampleStructure, AViewHasNoRowCountAndNoSections) {
  const auto all = lines(draw(table("track_catalog")));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], (std::vector<std::string>{"track_catalog   (6 columns)"}));
  // Title, COLUMNS and header, then six column rows. The exact count leaves no room for KEYS or
  // INDEXES.
  EXPECT_EQ(all.size(), 3u + 6u);
}

TEST_F(SampleStructure, Pictures) {
  const GridPalette p = grid_palette(theme);
  const Rect rect{8, 8, 1272, 792};
  // The layout stays in unscaled units for both passes; only the pixmap's size and the rendering
  // are scaled, so the same coordinates are probed at 1x and 2x.
  for (double scale : {1.0, 2.0}) {
    brem_ui::Scene scene = draw(table("tracks"), rect);
    brem_ui::Pixmap pix(static_cast<int>(1280 * scale), static_cast<int>(800 * scale));
    brem_ui::render_scene(scene, pix, scale, theme.colors.ground);
    test_support::save_picture(pix, scale == 1 ? "structure_tracks" : "structure_tracks@2x");

    const StructureMetrics m = measure_structure_metrics(text);
    // With heights at their floors this is 8 + 30 + 18 + 14 = 70, the middle of the header row.
    const double header_mid = 8 + m.title_line + m.section_title_line + m.header_row / 2;
    // Takes layout coordinates and scales them before truncating to a pixel, so y = 70 reads row
    // 70 at 1x and row 140 at 2x.
    auto at = [&](double x, double y) {
      return pix.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    // The header band right of its last header text, and the first badge.
    EXPECT_TRUE(test_support::near(at(1000, header_mid), p.header_fill));
    // At the floor heights the first row's middle is 8 + 30 + 18 + 28 + 13 = 97. Adding one
    // body_row lands in the middle of the second row, 123, where the stripe is checked.
    const double first_row_mid =
        8 + m.title_line + m.section_title_line + m.header_row + m.body_row / 2;
    // Probes 1.5 px inside the badge's left edge: far enough left to miss the glyph in its centre,
    // and at mid height, where the rounded corners do not cut in.
    EXPECT_TRUE(test_support::near(at(8 + 178 + 1.5, first_row_mid),
                                   kind_color(theme, ColumnKind::Integer)));
    // The second row's stripe.
    EXPECT_TRUE(test_support::near(at(1000, first_row_mid + m.body_row),
                                   test_support::over(p.stripe, theme.colors.ground)));
  }
}

}  // namespace
}  // namespace cobble
