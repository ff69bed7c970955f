// The toolkit's clock. Widgets read time only through now(), so a headless
// run with a virtual clock steps animations deterministically.
#pragma once

#include <chrono>
#include <memory>

namespace brem_ui::time {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// The installed virtual clock's time, or the monotonic clock's. Thread-safe.
Instant now();

class VirtualClock {
 public:
  explicit VirtualClock(Instant start = Clock::now());
  Instant now() const;
  void advance(Duration by);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Makes now() answer from `clock` until another one (or nullptr, the real
// clock) is installed. Thread-safe.
void install_virtual_clock(std::shared_ptr<VirtualClock> clock);
std::shared_ptr<VirtualClock> installed_virtual_clock();

}  // namespace brem_ui::time
