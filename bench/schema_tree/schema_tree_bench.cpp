// The navigator over a large catalog: 2,000 tables of 20 columns in one
// schema, built here without a server.
//  - RebuildRows: the rows built when a catalog arrives and again on a later
//    frame, with the schema open (2,001 rows), and with every table open as
//    well (42,001 rows);
//  - Frame: one draw of the tree in the navigator's rectangle, rasterised, at
//    the top of the list and scrolled to its end (where every catalog lookup
//    scans the whole schema).
#include <benchmark/benchmark.h>

#include <string>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "common/big_catalog.hpp"
#include "palette/palette.hpp"
#include "schema_tree/schema_tree.hpp"

namespace {

using namespace cobble;

using bench_common::big_catalog;

SchemaTree open_tree(bool every_table) {
  SchemaTree tree;
  tree.expand("public");
  if (every_table) {
    for (const TableInfo& t : big_catalog()[0].tables) tree.toggle_table({"public", t.name});
  }
  // Where the navigator puts the tree with three connections listed, at 1280×800.
  tree.rect = {0, 210, 268, 800};
  return tree;
}

// first_build: the tree held no rows before (a catalog has just arrived);
// otherwise it held this catalog's rows (every later frame).
void BM_RebuildRows(benchmark::State& state) {
  const Catalog& catalog = big_catalog();
  SchemaTree tree = open_tree(state.range(0) != 0);
  const bool first_build = state.range(1) != 0;
  tree.rebuild_rows(catalog);
  for (auto _ : state) {
    if (first_build) {
      state.PauseTiming();
      std::vector<TreeRow>().swap(tree.rows);
      state.ResumeTiming();
    }
    tree.rebuild_rows(catalog);
    benchmark::DoNotOptimize(tree.rows.data());
  }
  state.counters["rows"] = static_cast<double>(tree.rows.size());
}
BENCHMARK(BM_RebuildRows)
    ->ArgNames({"every_table_open", "first_build"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
  const Catalog& catalog = big_catalog();
  SchemaTree tree = open_tree(false);
  tree.toggle_table({"public", catalog[0].tables.back().name});
  tree.toggle_table({"public", catalog[0].tables.front().name});
  const brem_ui::TextRenderer text;
  const brem_ui::Theme theme = brem_ui::Theme::light();
  const brem_ui::Color ground = grid_palette(theme).panel_fill;
  brem_ui::Scene scene;
  tree.draw(scene, {}, text, theme, catalog);  // rows, for the scroll below
  if (state.range(0) != 0) tree.scroll_by(static_cast<int64_t>(tree.rows.size()));
  tree.pointer = {100, tree.rect.y0 + tree.header_height + 3.5 * tree.row_height};
  brem_ui::Pixmap pix(268, 800);
  for (auto _ : state) {
    scene.reset();
    tree.draw(scene, {}, text, theme, catalog);
    brem_ui::render_scene(scene, pix, 1.0, ground);
    benchmark::DoNotOptimize(pix.data());
  }
  state.counters["text_runs"] = static_cast<double>(scene.texts().size());
}
BENCHMARK(BM_Frame)->ArgName("scrolled_to_end")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
