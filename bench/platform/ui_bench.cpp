// Figures of the toolkit core:
//  - FrameTextRuns2000: one frame of a widget that draws 2000 text runs at
//    1280×800 (the frame's hooks, then rasterising it as the window does),
//    with the texts already laid out (every frame after the first) and with
//    new texts each frame (scrolling through fresh data);
//  - StartToFirstFrame: a fresh process, from spawning it to its first frame
//    on the screen (under $DISPLAY, else a private Xvfb, else SDL's offscreen
//    driver; the label says which).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/launch.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "common/display.hpp"

extern char** environ;

namespace {

using namespace brem_ui;

// A result grid's worth of text: 50 rows of 40 cells, a header band and stripes.
class GridOfTexts : public Widget {
 public:
  std::string_view type_name() const override { return "bench::GridOfTexts"; }
  void draw(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
            FrameCtx&) override {
    const Colors& c = theme.colors;
    scene.fill(FillRule::NonZero, t, c.ground, Rect{0, 0, 1280, 800});
    scene.fill(FillRule::NonZero, t, c.ground_raised, Rect{0, 0, 1280, 30});
    char buf[48];
    for (int row = 0; row < 50; ++row) {
      double y = 30 + row * 15.4;
      if (row % 2)
        scene.fill(FillRule::NonZero, t, paint::with_alpha(c.tint, 8), Rect{0, y, 1280, y + 15.4});
      for (int col = 0; col < 40; ++col) {
        std::snprintf(buf, sizeof buf, "%d·%d", row + offset, col * 37 + row);
        text.draw_text(scene, buf, col % 5 ? c.ink : c.hue_integer,
                       t.pre_translate(4 + col * 32, y + 1), 11.5, 30.0);
      }
    }
  }
  int offset = 0;
};

launch::LaunchRecord grid_record(GridOfTexts** out) {
  launch::LaunchRecord r;
  r.app_id = "org.brem.bench";
  r.initial_view = [out](const launch::LaunchArgs&) -> std::unique_ptr<Widget> {
    auto w = std::make_unique<GridOfTexts>();
    if (out) *out = w.get();
    return w;
  };
  return r;
}

void frame_text_runs(benchmark::State& state, bool fresh_texts) {
  GridOfTexts* grid = nullptr;
  headless::Driver d(grid_record(&grid));
  Pixmap pix(1280, 800);
  d.frame();
  for (auto _ : state) {
    if (fresh_texts) grid->offset += 50;
    d.frame();
    render_scene(d.scene(), pix, 1.0, d.runtime().theme().colors.ground);
    benchmark::DoNotOptimize(pix.data());
  }
  state.counters["text_runs"] = static_cast<double>(d.scene().texts().size());
}

void BM_FrameTextRuns2000(benchmark::State& s) {
  frame_text_runs(s, false);
}
void BM_FrameTextRuns2000_FreshTexts(benchmark::State& s) {
  frame_text_runs(s, true);
}
BENCHMARK(BM_FrameTextRuns2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameTextRuns2000_FreshTexts)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// ---- start-up ----

std::string g_self;
std::string g_display;  // for the children; empty: offscreen driver
const char* g_where = "offscreen";
pid_t g_xvfb = -1;

void start_display() {
  bench_common::Display d = bench_common::start_display();
  g_display = d.name;
  g_where = d.where;
  g_xvfb = d.xvfb;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "SDL_VIDEODRIVER=", 16))
        env_s.push_back(*e);
    if (g_display.empty())
      env_s.push_back("SDL_VIDEODRIVER=dummy");
    else
      env_s.push_back("DISPLAY=" + g_display);
    env_s.push_back("BREM_BENCH_FD=" + std::to_string(fds[1]));
    std::vector<char*> env;
    for (auto& s : env_s) env.push_back(s.data());
    env.push_back(nullptr);
    const char* argv[] = {g_self.c_str(), "--first-frame-child", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int rc = posix_spawn(&pid, g_self.c_str(), &fa, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    char byte = 0;
    ssize_t n = rc == 0 ? read(fds[0], &byte, 1) : -1;
    auto t1 = std::chrono::steady_clock::now();
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (n != 1) {
      state.SkipWithError("the child presented no frame");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetLabel(g_where);
}
BENCHMARK(BM_StartToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The child: the same grid in a real window; the first presented frame is
// reported on the inherited pipe and the process ends at once.
[[noreturn]] void first_frame_child() {
  int fd = std::atoi(std::getenv("BREM_BENCH_FD") ? std::getenv("BREM_BENCH_FD") : "-1");
  launch::LaunchRecord r = grid_record(nullptr);
  r.on_frame_presented = [fd](uint64_t) {
    char b = 1;
    if (write(fd, &b, 1) != 1) _exit(3);
    _exit(0);
  };
  static char name[] = "ui_bench";
  static char* args[] = {name, nullptr};
  launch::run_or_exit(std::move(r), 1, args);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--first-frame-child") == 0) first_frame_child();
  char path[4096];
  ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
  g_self = len > 0 ? std::string(path, static_cast<size_t>(len)) : argv[0];
  start_display();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
  }
  return 0;
}
