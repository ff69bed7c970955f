// Waiting for something another thread, process or server does.
//
// A test waits for the event itself (a marker, a server-side check), never for
// a guessed while: on a loaded machine, or under the sanitizers, anything can
// take many times longer than it does on an idle one. The bound is only a
// safety net against a hang, so it is far longer than any wait should take.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::seconds kEventBound{120};

// Polls `done` until it holds (true) or `bound` has passed (false).
template <class Pred>
bool eventually(Pred&& done, std::chrono::milliseconds bound = kEventBound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support
