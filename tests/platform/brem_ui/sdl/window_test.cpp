// The real window loop, on SDL's offscreen video driver: an idle window
// draws nothing and costs no CPU; other threads wake it; widgets that ask
// for frames get them, paced.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "brem_ui/core/wake.hpp"
#include "brem_ui/launch.hpp"
#include "platform/brem_ui/test_widget.hpp"
#include "support/eventually.hpp"

using namespace brem_ui;
using namespace std::chrono_literals;

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

TEST(Window, IdleDrawsNothingWakeDrawsOneFrameAndQuitEndsTheLoop) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  brem_test::TestRoot* root = nullptr;
  launch::LaunchRecord rec = brem_test::test_record(&root);
  std::atomic<uint64_t> presented{0};
  std::vector<std::chrono::steady_clock::time_point> starts;
  std::mutex mu;
  int builds = 0;
  rec.on_frame_presented = [&](uint64_t n) {
    std::lock_guard lock(mu);
    builds = root->builds;  // the loop's thread, while the root lives
    starts = root->sync_stamps;
    presented = n;
  };
  // The root asks for three frames in all (one more per frame after the first two).
  auto inner = rec.initial_view;
  rec.initial_view = [&, inner](const launch::LaunchArgs& a) {
    auto v = inner(a);
    static_cast<brem_test::TestRoot*>(v.get())->frames_wanted = 3;
    return v;
  };

  uint64_t before_idle = 0, after_idle = 0, after_wake = 0;
  double idle_cpu = -1;
  std::thread helper([&] {
    ASSERT_TRUE(test_support::eventually([&] { return presented >= 3; }));
    std::this_thread::sleep_for(100ms);
    before_idle = presented;
    double c0 = cpu_seconds();
    std::this_thread::sleep_for(600ms);
    idle_cpu = cpu_seconds() - c0;
    after_idle = presented;
    wake();
    test_support::eventually([&] { return presented > after_idle; });
    std::this_thread::sleep_for(150ms);
    after_wake = presented;
    request_quit();
  });
  int code = launch::run(rec, {"brem-window-test"});
  helper.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(before_idle, 3u);
  EXPECT_EQ(after_idle, before_idle) << "an idle window drew frames";
  EXPECT_LT(idle_cpu, 0.05) << "an idle window used CPU";
  EXPECT_EQ(after_wake, after_idle + 1);
  ASSERT_GE(starts.size(), 3u);
  // Frames a widget asks for begin at the display's pace (16.7 ms), not faster.
  // Measured from where frames begin, since how long one takes to draw varies with the
  // machine's load; the slack covers millisecond waits and scheduling.
  EXPECT_GE(starts[2] - starts[1], 12ms);
  EXPECT_EQ(builds, 1);  // one layout: nothing changed size or asked for another
}

TEST(Window, AFailingVideoDriverIsReportedAndExitsOne) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  ::testing::internal::CaptureStderr();
  int code = launch::run(brem_test::test_record(), {"brem-window-test"});
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("SDL"), std::string::npos) << err;
}
