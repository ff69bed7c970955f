// The demo workspace in the real window loop, on SDL's offscreen video
// driver: the navigator's animation asks for frames while it moves, and once
// it has come to rest the window draws nothing more until something happens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/cobble_app.hpp"
#include "brem_ui/core/wake.hpp"
#include "brem_ui/launch.hpp"
#include "main/launch.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using namespace std::chrono_literals;

TEST(Window, IdleOnceTheNavigatorAnimationHasSettled) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const char* name :
       {"COBBLE_TABLE", "COBBLE_TAB", "COBBLE_MODAL", "COBBLE_ERROR", "COBBLE_CONFIRM"}) {
    unsetenv(name);
  }
  test_support::TempDir dir;

  brem_ui::launch::LaunchRecord record = launch_record();
  CobbleApp* app = nullptr;
  auto inner = record.initial_view;
  record.initial_view = [&, inner](const brem_ui::launch::LaunchArgs& args) {
    auto view = inner(args);
    app = static_cast<CobbleApp*>(view.get());
    return view;
  };
  // Everything that reads the root widget runs here, on the loop's thread.
  std::atomic<uint64_t> presented{0};
  std::atomic<uint64_t> settled_at{0};
  std::atomic<int> moving_frames{0};
  record.on_frame_presented = [&](uint64_t n) {
    if (n == 1) app->toggle_navigator(app->is_narrow());  // starts the navigator closing
    if (n > 1 && settled_at == 0) {
      if (app->needs_frame()) {
        ++moving_frames;
      } else {
        EXPECT_EQ(app->navigator_reveal, 0.0);
        settled_at = n;
      }
    }
    presented = n;
  };

  uint64_t after_idle = 0;
  std::thread helper([&] {
    const bool settled = test_support::eventually([&] { return settled_at != 0; });
    EXPECT_TRUE(settled) << "the animation never came to rest";
    // Nothing asks for a frame now: none may be drawn, however long we look.
    std::this_thread::sleep_for(500ms);
    after_idle = presented;
    brem_ui::request_quit();
  });
  const std::string document = "--brem-document=" + (dir.path() / "doc.brem").string();
  const int code = brem_ui::launch::run(record, {"cobble", document});
  helper.join();
  EXPECT_EQ(code, 0);
  EXPECT_GT(moving_frames.load(), 1) << "the navigator moved over several frames";
  EXPECT_EQ(after_idle, settled_at.load()) << "a settled window drew more frames";
}

}  // namespace
}  // namespace cobble
