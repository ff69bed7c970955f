// The grid with the sample database's default query, rasterised at 1× and
// 2×. The pictures go to $COBBLE_GRID_PNG_DIR when it is set, for a person to
// look at; the checks here make sure the pixels show the header band, the
// stripes and the texts where the grid put them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "brem_ui/render/pixmap.hpp"
#include "engine_sqlite/sqlite_connection.hpp"
#include "engine_sqlite/sqlite_run.hpp"
#include "grid_fixture.hpp"
#include "palette/palette.hpp"
#include "session/session.hpp"

namespace cobble {
namespace {

using namespace grid_test;
using brem_ui::Color;
using brem_ui::Pixmap;
using brem_ui::Rect;

QueryResult default_query_result() {
  auto conn = open_sample_sqlite();
  EXPECT_TRUE(conn) << (conn ? "" : conn.error());
  auto result = sqlite_run(*conn, kDefaultQuery);
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? *result : QueryResult{};
}

// The colour a translucent fill gives over the grid's ground.
Color over_ground(Color fill, Color ground) {
  auto mix = [&](float f, float g) { return g + (f - g) * fill.a; };
  return {mix(fill.r, ground.r), mix(fill.g, ground.g), mix(fill.b, ground.b), 1};
}

// Whether any pixel of `area` (logical px) is within `tol` of `want`.
bool shows(const Pixmap& p, Rect area, Color want, double scale, int tol = 3) {
  const auto w = want.to_rgba8();
  for (int y = static_cast<int>(area.y0 * scale); y < static_cast<int>(area.y1 * scale); ++y)
    for (int x = static_cast<int>(area.x0 * scale); x < static_cast<int>(area.x1 * scale); ++x) {
      const auto c = p.pixel(x, y).to_rgba8();
      bool near = true;
      for (int k = 0; k < 3; ++k) near = near && std::abs(int(c[k]) - int(w[k])) <= tol;
      if (near) return true;
    }
  return false;
}

void save(const Pixmap& p, const std::string& name) {
  const char* dir = std::getenv("COBBLE_GRID_PNG_DIR");
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  auto saved = p.save_png(std::filesystem::path(dir) / (name + ".png"));
  EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

TEST(GridPicture, DefaultQueryAtBothScales) {
  const QueryResult r = default_query_result();
  ASSERT_EQ(r.columns, (std::vector<std::string>{"album", "artist", "rating", "release_date"}));
  ASSERT_GT(r.rows.size(), 3u);
  const brem_ui::Theme theme = brem_ui::Theme::light();
  const GridPalette palette = grid_palette(theme);

  struct Shot {
    const char* name;
    double width;
    bool sorted_hovered_scrolled;
  };
  for (const Shot& shot : {Shot{"grid_default_query", 1280, false},
                           Shot{"grid_default_query_narrow_sorted", 700, true}}) {
    ResultGrid g;
    g.viewport = {12, 12, shot.width - 12, 388};
    g.fit_columns(r, renderer());
    if (shot.sorted_hovered_scrolled) {
      g.click_header(1, r);
      g.column_widths[0] = 420;  // overflow the narrow viewport to show the scroll bar
      g.hovered_row = 2;
      g.scroll_x_by(60);
    }
    for (double scale : {1.0, 2.0}) {
      brem_ui::Scene s;
      g.draw(s, {}, renderer(), theme, r);
      Pixmap p(static_cast<int>(shot.width * scale), static_cast<int>(400 * scale));
      brem_ui::render_scene(s, p, scale, theme.colors.ground);
      save(p, std::string(shot.name) + (scale == 1 ? "" : "@2x"));

      const double band = g.viewport.y0 + g.header_height;
      EXPECT_TRUE(shows(p, {g.viewport.x0 + 2, g.viewport.y0 + 2, g.viewport.x1 - 2, band - 4},
                        palette.header_fill, scale))
          << shot.name << " header band";
      EXPECT_TRUE(shows(p,
                        {g.viewport.x0 + 2, band + g.row_height + 2, g.viewport.x0 + 6,
                         band + 2 * g.row_height - 2},
                        over_ground(palette.stripe, theme.colors.ground), scale))
          << shot.name << " second row striped";
      EXPECT_TRUE(shows(p, {g.viewport.x0, band, g.viewport.x1, band + g.row_height},
                        theme.colors.ink, scale, 40))
          << shot.name << " first row has text";
      if (shot.sorted_hovered_scrolled) {
        EXPECT_TRUE(shows(p, {g.viewport.x0, g.viewport.y1 - 4, g.viewport.x1, g.viewport.y1 - 1},
                          theme.colors.ink_muted, scale, 10))
            << "scroll thumb";
      }
    }
  }
}

}  // namespace
}  // namespace cobble
