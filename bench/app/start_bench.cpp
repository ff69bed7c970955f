// Start-up of the demo workspace: a fresh process, from spawning it to its
// first frame on the screen (the sample opened and the default query run;
// under $DISPLAY, else a private Xvfb, else SDL's offscreen driver, as the
// label says), with the child's processor time until then (counter cpu_ms).
// The baseline is `sqlite3 :memory:` from spawning it until it
// has loaded the same sample and printed the default query's rows.
//
// SmallFileStartToFirstFrame_DbBrowser: DB Browser for SQLite (Debian's
// sqlitebrowser, which scripts/bench installs for this figure alone) opening
// a file of the same sample on the same screen, from spawning it to the
// first drawing into its window once the window's title names the file.
#include <sqlite3.h>

#include "common/first_paint.hpp"
#include "spawn.hpp"

namespace cobble_bench {
namespace {

void BM_DemoStartToFirstFrame_Cobble(benchmark::State& state) {
  double cpu_seconds = 0;
  for (auto _ : state) {
    rusage used{};
    const std::optional<double> seconds = first_frame_seconds({}, {}, &used);
    if (!seconds) {
      state.SkipWithError("the demo workspace presented no frame");
      return;
    }
    state.SetIterationTime(*seconds);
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

// The sample's tables and rows in a SQLite file; empty when it could not be written.
std::string sample_file() {
  const std::filesystem::path file = g_scratch / "sample.sqlite";
  if (std::filesystem::exists(file)) return file.string();
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
  for (std::string_view sql : {cobble::kSampleSchemaSql, cobble::kSampleRowsSql}) {
    ok = ok && sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok ? file.string() : std::string();
}

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/" + program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// DB Browser for SQLite on the benchmark's screen with its settings in the
// scratch folder, so a run neither reads nor changes the user's.
pid_t spawn_db_browser(const std::string& file) {
  const std::string home = (g_scratch / "dbbrowser-home").string();
  std::filesystem::create_directories(home);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e)
    if (!starts_with(*e, "DISPLAY=") && !starts_with(*e, "HOME=") &&
        !starts_with(*e, "XDG_CONFIG_HOME=") && !starts_with(*e, "XDG_DATA_HOME=") &&
        !starts_with(*e, "XDG_CACHE_HOME=") && !starts_with(*e, "XDG_RUNTIME_DIR=") &&
        !starts_with(*e, "DBUS_SESSION_BUS_ADDRESS=") && !starts_with(*e, "QT_"))
      env_s.push_back(*e);
  env_s.push_back("DISPLAY=" + g_display);
  env_s.push_back("HOME=" + home);
  env_s.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env_s.push_back("XDG_DATA_HOME=" + home + "/data");
  env_s.push_back("XDG_CACHE_HOME=" + home + "/cache");
  env_s.push_back("XDG_RUNTIME_DIR=" + home);
  std::vector<char*> env;
  for (auto& e : env_s) env.push_back(e.data());
  env.push_back(nullptr);
  const char* argv[] = {"sqlitebrowser", file.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Its chatter about the missing session bus is not a figure.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "sqlitebrowser", &fa, nullptr, const_cast<char**>(argv), env.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void end_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

void BM_SmallFileStartToFirstFrame_DbBrowser(benchmark::State& state) {
  if (g_display.empty()) return state.SkipWithError("DB Browser for SQLite needs an X screen");
  if (!on_path("sqlitebrowser")) {
    return state.SkipWithError(
        "sqlitebrowser is not installed (scripts/bench installs Debian's sqlitebrowser)");
  }
  const std::string file = sample_file();
  if (file.empty()) return state.SkipWithError("the sample file could not be written");
  const std::string name = std::filesystem::path(file).filename().string();
  bool warmed = false;
  for (auto _ : state) {
    // Its first start writes its settings; the figure is of a start like the
    // user's every other one.
    for (int run = warmed ? 1 : 0; run < 2; ++run) {
      bench_common::FirstPaintWatch watch(g_display);
      if (!watch.ok()) return state.SkipWithError("the X screen has no Damage extension");
      const auto t0 = Clock::now();
      const pid_t pid = spawn_db_browser(file);
      const bool painted = pid > 0 && watch.wait(name, std::chrono::seconds(60));
      const auto t1 = Clock::now();
      end_process(pid);
      if (!painted) return state.SkipWithError("DB Browser for SQLite showed no window");
      if (run == 1) state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    warmed = true;
  }
  state.SetLabel("sqlitebrowser " + name);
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

// Fewer runs than Cobble's: each start of DB Browser for SQLite takes ten
// of them.
BENCHMARK(BM_SmallFileStartToFirstFrame_DbBrowser)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace cobble_bench

int main(int argc, char** argv) {
  return cobble_bench::bench_main(argc, argv);
}
