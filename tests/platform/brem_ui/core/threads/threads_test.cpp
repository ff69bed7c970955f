// The clock and the loop's wake-up are called from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "brem_ui/core/time.hpp"
#include "brem_ui/core/wake.hpp"

using namespace brem_ui;

TEST(Threads, TheClockIsReadWhileAVirtualClockIsSwappedAndAdvanced) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<long> reads{0};
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        (void)time::now();
        ++reads;
      }
    });
  // Swap only once every reader runs, so the swaps race with real reads even on a loaded machine.
  while (reads.load() < 4) std::this_thread::yield();
  for (int round = 0; round < 200; ++round) {
    auto clock = std::make_shared<time::VirtualClock>();
    time::install_virtual_clock(clock);
    clock->advance(std::chrono::milliseconds(16));
    time::install_virtual_clock(nullptr);
  }
  auto clock = std::make_shared<time::VirtualClock>(time::Instant{});
  time::install_virtual_clock(clock);
  clock->advance(std::chrono::seconds(3));
  EXPECT_EQ(time::now(), time::Instant{} + std::chrono::seconds(3));
  stop = true;
  for (auto& t : readers) t.join();
  time::install_virtual_clock(nullptr);
  EXPECT_GT(reads.load(), 0);
}

TEST(Threads, WakeAndQuitFromManyThreadsWithoutALoop) {
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([] {
      for (int j = 0; j < 1000; ++j) {
        wake();
        if (j % 100 == 0) request_quit();
      }
    });
  for (auto& t : ts) t.join();
  SUCCEED();
}
