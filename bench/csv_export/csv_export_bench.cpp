// The CSV export of a full result (1000 rows of 20 columns), which blocks the
// window while it runs, against a baseline that builds the same bytes in
// memory and hands them to a buffered stream in one go.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "csv_export/csv_file.hpp"
#include "csv_export/csv_line.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cobble;

// Times the writing of one 1000-row result to a CSV file, once through export_result_csv and once
// by joining the csv_line texts in memory and writing them with a single stream insertion. Both
// benchmarks start from wide_result, whose columns repeat five patterns: integers, reals, text
// with double quotes inside, timestamps mixed with nulls, and text that begins with an equals
// sign. The file is removed while the timer is paused, so each iteration creates it anew.
QueryResult wide_result() {
  QueryResult r;
  r.returns_rows = true;
  for (int c = 0; c < 20; ++c) r.columns.push_back("column_" + std::to_string(c));
  for (int i = 0; i < 1000; ++i) {
    Row row;
    for (int c = 0; c < 20; ++c) {
      switch (c % 5) {
        case 0:
          row.push_back(CellValue::integer(i * 37 - 500));
          break;
        case 1:
          row.push_back(CellValue::real(i / 7.0));
          break;
        case 2:
          row.push_back(CellValue::text("customer \"" + std::to_string(i) + "\""));
          break;
        case 3:
          // Rows 0, 3, 6 and so on hold a null here, 334 of the 1000.
          row.push_back(i % 3 ? CellValue::text("2024-01-01 12:00:00") : CellValue::null());
          break;
        default:
          row.push_back(CellValue::text("=formula(" + std::to_string(c) + ")"));
          break;
      }
    }
    r.rows.push_back(std::move(row));
  }
  return r;
}

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "cobble_csv_bench_XXXXXX").string();
    // mkdtemp writes the directory's real name over the X's, so it needs the string's own buffer,
    // and dir can be taken from the pattern only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path dir;
};

void CsvExport1000x20_Cobble(benchmark::State& state) {
  QueryResult result = wide_result();
  Scratch scratch;
  fs::path path = scratch.dir / "out.csv";
  for (auto _ : state) {
    SessionStatus status = export_result_csv(result, path);
    if (status.kind != SessionStatus::Info) state.SkipWithError(status.text.c_str());
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(CsvExport1000x20_Cobble)->Unit(benchmark::kMillisecond);

void CsvExport1000x20_Baseline(benchmark::State& state) {
  QueryResult result = wide_result();
  Scratch scratch;
  fs::path path = scratch.dir / "out.csv";
  for (auto _ : state) {
    std::string all = csv_line(result.columns);
    for (const Row& row : result.rows) all += csv_line(row_display_texts(row));
    {
      // The inner block destroys the stream, which flushes and closes the file, so that cost falls
      // inside the timed part and before the removal.
      std::ofstream out(path, std::ios::binary);
      out << all;
    }
    state.PauseTiming();
    fs::remove(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(CsvExport1000x20_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace
