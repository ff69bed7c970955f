// Resident memory (counter rss_MB) of the idle demo workspace after its first
// frame, without a session bus and with a private one (the accessibility
// bridge running), and of the sqlite3 shell idle after the same query on the
// same data.
//
// BM_ConnectedCatalogMemory/N: the window connected to a SQLite file of N
// tables of 20 columns, once its search index holds them: its peak resident
// memory (peak_MB, VmHWM), its resident memory then (rss_MB), and the peak
// beyond the same window connected to a file without tables, per table
// (KB_per_table); N = 0 is the file without tables.
#include "common/catalog_file.hpp"
#include "spawn.hpp"

namespace cobble_bench {
namespace {

// The idle window's resident memory, on a session bus at `bus` (its
// accessibility bridge then runs) or on none.
void idle_demo_memory(benchmark::State& state, const std::string& bus) {
  long kib = -1;
  for (auto _ : state) {
    int fd = -1;
    pid_t pid = spawn_cobble("--idle-child", &fd, bus);
    char byte = 0;
    ssize_t n = pid > 0 ? read(fd, &byte, 1) : -1;
    if (n == 1) {
      // Idle: nothing asks for a frame once the first one is on the screen;
      // the bridge, when there is one, has published its tree by then.
      std::this_thread::sleep_for(std::chrono::milliseconds(bus.empty() ? 500 : 1500));
      kib = resident_kib(pid);
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
    if (kib < 0) {
      state.SkipWithError("the demo workspace presented no frame");
      return;
    }
  }
  state.counters["rss_MB"] = static_cast<double>(kib) / 1024.0;
  state.SetLabel(g_where);
}

void BM_IdleDemoMemory(benchmark::State& state) {
  idle_demo_memory(state, {});
}

void BM_IdleDemoMemory_AccessibilityBus(benchmark::State& state) {
  SessionBus bus = start_session_bus();
  if (bus.address.empty()) {
    stop_session_bus(bus);
    return state.SkipWithError("dbus-daemon did not start (scripts/setup installs it)");
  }
  idle_demo_memory(state, bus.address);
  stop_session_bus(bus);
}

void BM_IdleSqliteShellMemory(benchmark::State& state) {
  long kib = -1;
  for (auto _ : state) {
    Shell s = spawn_shell();
    if (s.pid > 0 && shell_runs_the_default_query(s)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kib = resident_kib(s.pid);
    }
    end_shell(s);
    if (kib < 0) {
      state.SkipWithError("sqlite3 did not run (scripts/setup installs Debian's sqlite3)");
      return;
    }
  }
  state.counters["rss_MB"] = static_cast<double>(kib) / 1024.0;
  state.SetLabel("sqlite3 :memory:");
}

// The window connected to `path`, idle once its index holds `tables`
// tables: peak and resident KiB, or none.
std::optional<std::pair<long, long>> connected_memory(const std::string& path, int tables) {
  int fd = -1;
  pid_t pid = spawn_cobble(
      "--catalog-child", &fd, {},
      {"COBBLE_BENCH_SQLITE=" + path, "COBBLE_BENCH_TABLES=" + std::to_string(tables)});
  char byte = 0;
  std::optional<std::pair<long, long>> out;
  if (pid > 0 && read(fd, &byte, 1) == 1) {
    // What was freed after the publication is given back to the kernel
    // lazily; the peak is the figure that counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out = std::pair(status_kib(pid, "VmHWM"), status_kib(pid, "VmRSS"));
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (fd >= 0) close(fd);
  return out;
}

void BM_ConnectedCatalogMemory(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  const std::string path = bench_common::catalog_file(tables);
  const std::string none = bench_common::catalog_file(0);
  if (path.empty() || none.empty()) return state.SkipWithError("cannot make the catalog files");
  std::pair<long, long> with{}, without{};
  for (auto _ : state) {
    auto a = connected_memory(path, tables);
    auto b = tables > 0 ? connected_memory(none, 0) : a;
    if (!a || !b) return state.SkipWithError("the window did not publish its index");
    with = *a;
    without = *b;
  }
  state.counters["peak_MB"] = static_cast<double>(with.first) / 1024.0;
  state.counters["rss_MB"] = static_cast<double>(with.second) / 1024.0;
  state.counters["KB_per_table"] =
      tables > 0 ? static_cast<double>(with.first - without.first) * 1.024 / tables : 0.0;
  state.counters["empty_peak_MB"] = static_cast<double>(without.first) / 1024.0;
  state.SetLabel(g_where);
}

BENCHMARK(BM_ConnectedCatalogMemory)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_IdleDemoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleDemoMemory_AccessibilityBus)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleSqliteShellMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace cobble_bench

int main(int argc, char** argv) {
  return cobble_bench::bench_main(argc, argv);
}
