// The window's painting at 1280×800, each figure one whole frame of the
// headless driver (sync, layout, painting into the scene, commit) and, where
// named Rendered, the scene rasterised as the window does:
//  - DemoFrame / DemoFrameRendered: the demo workspace on the Query tab with
//    the editor, the default query's grid, the docked navigator and the
//    status bubble shown;
//  - BigNavigatorFrameRendered: the same window with the navigator listing a
//    catalog of 2,000 tables of 20 columns, its schema open, the pointer over
//    one of its rows.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "common/big_catalog.hpp"
#include "demo_window.hpp"
#include "main/launch.hpp"

namespace {

using brem_ui::headless::Driver;
using cobble_bench::demo_at_1280;

void frames(benchmark::State& state, Driver& d, bool rendered) {
  brem_ui::Pixmap pix(1280, 800);
  for (auto _ : state) {
    d.frame();
    if (rendered) {
      brem_ui::render_scene(d.scene(), pix, 1.0, d.runtime().theme().colors.ground);
      benchmark::DoNotOptimize(pix.data());
    }
    benchmark::DoNotOptimize(d.scene().commands().data());
  }
  state.counters["commands"] = static_cast<double>(d.scene().commands().size());
}

// The figure is of the full workspace: without the default query's grid it
// would measure a lighter frame.
bool shows_default_grid(benchmark::State& state, Driver& d) {
  const auto& app = static_cast<const cobble::CobbleApp&>(d.root());
  if (app.session.result && !app.session.result->rows.empty()) return true;
  state.SkipWithError("the default query left no rows");
  return false;
}

void BM_DemoFrame(benchmark::State& state) {
  auto d = demo_at_1280(true);
  if (shows_default_grid(state, *d)) frames(state, *d, false);
}

void BM_DemoFrameRendered(benchmark::State& state) {
  auto d = demo_at_1280(true);
  if (shows_default_grid(state, *d)) frames(state, *d, true);
}

void BM_BigNavigatorFrameRendered(benchmark::State& state) {
  auto d = demo_at_1280(true);
  auto& app = static_cast<cobble::CobbleApp&>(d->root());
  app.session.set_catalog(bench_common::big_catalog());
  app.schema_tree.expand("public");
  d->settle();
  const brem_ui::Rect& tree = app.schema_tree.rect;
  d->move({100, tree.y0 + 100});
  d->settle();
  frames(state, *d, true);
  state.counters["tree_rows"] = static_cast<double>(app.schema_tree.rows.size());
}

BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DemoFrameRendered)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BigNavigatorFrameRendered)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
