// A long list of saved connections, in the document-backed workspace at
// 1280×800 (argument: how many):
//  - HoverFrame: the pointer moved to the next connection row, then one
//    whole frame (input, sync, layout, painting, commit) rasterised as the
//    window does; counter max_ms is the longest of them, each row having
//    been hovered once before;
//  - HoverFrameAccessible: the same, with the accessibility tree taken after
//    each frame as the bridge to assistive technology does;
//  - StartToFirstFrame: a fresh process opening that document, from spawning
//    it to its first frame on the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "common/many_connections.hpp"
#include "main/launch.hpp"
#include "spawn.hpp"

namespace cobble_bench {
namespace {

using brem_ui::headless::Driver;

std::filesystem::path document_of(int count) {
  const std::filesystem::path file = g_scratch / ("connections-" + std::to_string(count) + ".brem");
  if (!std::filesystem::exists(file)) bench_common::write_many_connections(file, count);
  return file;
}

std::unique_ptr<Driver> window_of(int count) {
  brem_ui::headless::Options o;
  o.window = brem_ui::Size{1280, 800};
  o.args = {"--empty"};
  o.document_file = document_of(count);
  auto d = std::make_unique<Driver>(cobble::launch_record(), o);
  d->settle();
  return d;
}

void hover_frames(benchmark::State& state, bool accessible) {
  const int count = static_cast<int>(state.range(0));
  auto d = window_of(count);
  auto& app = static_cast<cobble::CobbleApp&>(d->root());
  if (app.session.connections.size() != static_cast<size_t>(count)) {
    state.SkipWithError("the document's connections were not listed");
    return;
  }
  brem_ui::Pixmap pix(1280, 800);
  int row = 0;
  auto hover_next = [&] {
    // Over the rows on screen, one after the other: each move changes the hover.
    const double y = app.navigator_rect.y0 + 32 + 44 * (row++ % 12) + 20;
    d->move({100, y});
    d->frame();
    brem_ui::render_scene(d->scene(), pix, 1.0, d->runtime().theme().colors.ground);
    if (accessible) benchmark::DoNotOptimize(d->runtime().access_tree());
    benchmark::DoNotOptimize(pix.data());
  };
  // Each row hovered once first: the first sight of a text lays it out,
  // which any window pays once, whatever its list.
  for (int i = 0; i < 12; ++i) hover_next();
  double longest = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    hover_next();
    longest = std::max(
        longest,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["max_ms"] = longest;
  state.counters["commands"] = static_cast<double>(d->scene().commands().size());
}

void BM_ConnectionsHoverFrame(benchmark::State& state) {
  hover_frames(state, false);
}

void BM_ConnectionsHoverFrameAccessible(benchmark::State& state) {
  hover_frames(state, true);
}

void BM_ConnectionsStartToFirstFrame(benchmark::State& state) {
  const std::filesystem::path document = document_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const std::optional<double> seconds = first_frame_seconds(document, {"--empty"});
    if (!seconds) {
      state.SkipWithError("the document-backed workspace presented no frame");
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetLabel(g_where);
}

BENCHMARK(BM_ConnectionsHoverFrame)
    ->Arg(3)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectionsHoverFrameAccessible)
    ->Arg(3)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectionsStartToFirstFrame)
    ->Arg(3)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cobble_bench

int main(int argc, char** argv) {
  return cobble_bench::bench_main(argc, argv);
}
