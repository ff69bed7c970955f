// Start-up of the demo workspace: a fresh process, from spawning it to its
// first frame on the screen (the sample opened and the default query run;
// under $DISPLAY, else a private Xvfb, else SDL's offscreen driver, as the
// label says), with the child's processor time until then (counter cpu_ms).
// The baseline is `sqlite3 :memory:` from spawning it until it
// has loaded the same sample and printed the default query's rows.
#include "spawn.hpp"

namespace cobble_bench {
namespace {

void BM_DemoStartToFirstFrame_Cobble(benchmark::State& state) {
  double cpu_seconds = 0;
  for (auto _ : state) {
    int fd = -1;
    auto t0 = Clock::now();
    pid_t pid = spawn_cobble("--first-frame-child", &fd);
    char byte = 0;
    ssize_t n = pid > 0 ? read(fd, &byte, 1) : -1;
    auto t1 = Clock::now();
    if (fd >= 0) close(fd);
    rusage used{};
    if (pid > 0) wait4(pid, nullptr, 0, &used);
    if (n != 1) {
      state.SkipWithError("the demo workspace presented no frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    cpu_seconds += used.ru_utime.tv_sec + used.ru_stime.tv_sec +
                   (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  }
  // The child ends right after its first frame: its processor time beside the
  // wall time tells a slow start from a machine too busy to run it.
  state.counters["cpu_ms"] =
      benchmark::Counter(cpu_seconds * 1e3, benchmark::Counter::kAvgIterations);
  state.SetLabel(g_where);
}

void BM_DemoStartToFirstFrame_Baseline(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    Shell s = spawn_shell();
    bool ok = s.pid > 0 && shell_runs_the_default_query(s);
    auto t1 = Clock::now();
    end_shell(s);
    if (!ok) {
      state.SkipWithError("sqlite3 did not run (scripts/setup installs Debian's sqlite3)");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetLabel("sqlite3 :memory:");
}

BENCHMARK(BM_DemoStartToFirstFrame_Cobble)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DemoStartToFirstFrame_Baseline)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cobble_bench

int main(int argc, char** argv) {
  return cobble_bench::bench_main(argc, argv);
}
