// Figures of the result grid at 1280×800 with a 1000-row × 20-column result
// of mixed types (integers, floats, short and long texts, dates, NULLs, byte
// values):
//  - EmptyFrame: rasterising a frame that holds only the ground, the floor
//    that every frame below pays;
//  - ScrollFrame: one frame that scrolls the grid by one row, drawing it and
//    rasterising it, as the window does on a wheel step;
//    with its two shares (recording the frame, rasterising it) apart;
//  - Sort1000: rebuilding the row order of all 1000 rows for a number column
//    and for a text column;
//  - FitColumns: fitting the columns to a new result whose texts the text
//    renderer has never laid out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/query_result.hpp"
#include "grid/result_grid.hpp"

namespace {

using namespace cobble;

constexpr int kWidth = 1280, kHeight = 800;
constexpr size_t kRows = 1000, kColumns = 20;

const char* const kWords[] = {"amber",   "Basalt", "cedar", "Dune",    "ember", "Fjord",
                              "glacier", "Harbor", "iris",  "Juniper", "kelp",  "Lagoon"};

// The cell of row `i`, column `j`; `salt` makes every text new to the renderer.
CellValue cell(size_t i, size_t j, size_t salt) {
  const size_t k = i * 31 + j * 7 + salt * 1000003;
  switch (j % 5) {
    case 0:
      return CellValue::integer(static_cast<int64_t>(k % 100000) - 50000);
    case 1: {
      std::string name = kWords[k % 12];
      name += ' ';
      name += kWords[(k / 12) % 12];
      name += " #" + std::to_string(k % 9973);
      return CellValue::text(name);
    }
    case 2:
      return CellValue::real(static_cast<double>(k % 100000) / 100.0);
    case 3:
      return CellValue::text("20" + std::to_string(10 + k % 15) + "-0" + std::to_string(1 + k % 9) +
                             "-1" + std::to_string(k % 10));
    default:
      if (k % 7 == 0) return CellValue::null();
      if (k % 7 == 1) return CellValue::bytes(k % 4096);
      return CellValue::text(std::string("A longer note about item ") + std::to_string(k) +
                             ", wide enough to be cut well before its end in the grid.");
  }
}

QueryResult mixed_result(size_t salt = 0) {
  QueryResult r;
  r.returns_rows = true;
  for (size_t j = 0; j < kColumns; ++j) r.columns.push_back("column_" + std::to_string(j));
  r.rows.resize(kRows);
  for (size_t i = 0; i < kRows; ++i)
    for (size_t j = 0; j < kColumns; ++j) r.rows[i].push_back(cell(i, j, salt));
  return r;
}

struct Fixture {
  brem_ui::Theme theme = brem_ui::Theme::light();
  brem_ui::TextRenderer text{theme.font_family};
  QueryResult result = mixed_result();
  ResultGrid grid;
  brem_ui::Scene scene;
  brem_ui::Pixmap pixmap{kWidth, kHeight};

  Fixture() {
    grid.viewport = {0, 0, kWidth, kHeight};
    grid.fit_columns(result, text);
  }
};

void BM_EmptyFrame(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    f.scene.reset();
    f.scene.fill(brem_ui::FillRule::NonZero, {}, f.theme.colors.ground,
                 brem_ui::Rect{0, 0, kWidth, kHeight});
    brem_ui::render_scene(f.scene, f.pixmap, 1.0, f.theme.colors.ground);
    benchmark::DoNotOptimize(f.pixmap.data());
  }
}

void scroll_frames(benchmark::State& state, bool rasterise) {
  Fixture f;
  const size_t last = kRows - f.grid.visible_rows();
  f.grid.hovered_row = 3;
  for (auto _ : state) {
    if (f.grid.first_visible_row == last)
      f.grid.first_visible_row = 0;
    else
      f.grid.scroll_rows_by(1, kRows);
    f.grid.measure_metrics(f.text);
    f.scene.reset();
    f.grid.draw(f.scene, {}, f.text, f.theme, f.result);
    if (rasterise) brem_ui::render_scene(f.scene, f.pixmap, 1.0, f.theme.colors.ground);
    benchmark::DoNotOptimize(f.pixmap.data());
  }
  state.counters["text_runs"] = static_cast<double>(f.scene.texts().size());
  state.counters["visible_rows"] = static_cast<double>(f.grid.visible_rows());
  state.counters["cached_layouts"] = static_cast<double>(f.text.cached_layouts());
}
void BM_ScrollFrame(benchmark::State& state) {
  scroll_frames(state, true);
}
// The same frames recorded but not rasterised: the grid's own share.
void BM_ScrollFrame_RecordOnly(benchmark::State& state) {
  scroll_frames(state, false);
}
// Rasterising one recorded grid frame again and again: the rasteriser's share.
void BM_GridFrameRasterOnly(benchmark::State& state) {
  Fixture f;
  f.grid.draw(f.scene, {}, f.text, f.theme, f.result);
  for (auto _ : state) {
    brem_ui::render_scene(f.scene, f.pixmap, 1.0, f.theme.colors.ground);
    benchmark::DoNotOptimize(f.pixmap.data());
  }
}

void sort_by(benchmark::State& state, size_t column) {
  Fixture f;
  f.grid.sort_column = column;
  bool ascending = true;
  for (auto _ : state) {
    f.grid.ascending = ascending = !ascending;
    f.grid.sort(f.result);
    benchmark::DoNotOptimize(f.grid.row_order.data());
  }
}
void BM_Sort1000_Numbers(benchmark::State& state) {
  sort_by(state, 2);
}
void BM_Sort1000_Texts(benchmark::State& state) {
  sort_by(state, 1);
}

void BM_FitColumns(benchmark::State& state) {
  Fixture f;
  size_t salt = 1;
  for (auto _ : state) {
    // A new result: the rows fitting reads carry texts never measured before.
    state.PauseTiming();
    ++salt;
    for (size_t i = 0; i < 60; ++i)
      for (size_t j = 0; j < kColumns; ++j) f.result.rows[i][j] = cell(i, j, salt);
    state.ResumeTiming();
    f.grid.fit_columns(f.result, f.text);
    benchmark::DoNotOptimize(f.grid.column_widths.data());
  }
}

#define GRID_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

GRID_BENCHMARK(BM_EmptyFrame);
GRID_BENCHMARK(BM_ScrollFrame);
GRID_BENCHMARK(BM_ScrollFrame_RecordOnly);
GRID_BENCHMARK(BM_GridFrameRasterOnly);
GRID_BENCHMARK(BM_Sort1000_Numbers);
GRID_BENCHMARK(BM_Sort1000_Texts);
GRID_BENCHMARK(BM_FitColumns);

}  // namespace

BENCHMARK_MAIN();
