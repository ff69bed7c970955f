// The window's geometry for the demo workspace at 1280×800:
//  - Layout: CobbleApp::layout alone, every rect of the window;
//  - LayoutPass: the toolkit's layout step (build the tree, compute it,
//    apply it, which animates and lays out);
//  - Frame: one whole frame (sync, layout, painting into the scene, commit);
//  - FrameRendered: that frame rasterised as the window does;
//  - EmptyFrameRendered: an empty scene rasterised at the same size, the
//    floor under any frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "demo_window.hpp"
#include "main/launch.hpp"

namespace {

using brem_ui::headless::Driver;
using cobble_bench::demo_at_1280;

void BM_Layout(benchmark::State& state) {
  auto d = demo_at_1280();
  auto& app = static_cast<cobble::CobbleApp&>(d->root());
  for (auto _ : state) {
    app.layout();
    benchmark::DoNotOptimize(app.results_rect);
  }
}

void BM_LayoutPass(benchmark::State& state) {
  auto d = demo_at_1280();
  auto& app = static_cast<cobble::CobbleApp&>(d->root());
  brem_ui::LayoutTree tree;
  for (auto _ : state) {
    tree.clear();
    brem_ui::NodeId node = app.build_layout(tree);
    tree.compute_layout(node, {1280, 800});
    app.apply_layout(tree, node, {});
    benchmark::DoNotOptimize(app.results_rect);
  }
}

void BM_Frame(benchmark::State& state) {
  auto d = demo_at_1280();
  for (auto _ : state) {
    d->frame();
    benchmark::DoNotOptimize(d->scene().commands().data());
  }
}

void BM_FrameRendered(benchmark::State& state) {
  auto d = demo_at_1280();
  brem_ui::Pixmap pix(1280, 800);
  for (auto _ : state) {
    d->frame();
    brem_ui::render_scene(d->scene(), pix, 1.0, d->runtime().theme().colors.ground);
    benchmark::DoNotOptimize(pix.data());
  }
}

void BM_EmptyFrameRendered(benchmark::State& state) {
  auto d = demo_at_1280();
  brem_ui::Scene empty;
  brem_ui::Pixmap pix(1280, 800);
  for (auto _ : state) {
    brem_ui::render_scene(empty, pix, 1.0, d->runtime().theme().colors.ground);
    benchmark::DoNotOptimize(pix.data());
  }
}

BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayoutPass)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameRendered)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK(BM_EmptyFrameRendered)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
