/*
 * Supplies the current time: now() reads the installed virtual clock, or Clock::now() when there
 * is none. A virtual clock moves only when advance() adds to it.
 */
#include <mutex>

#include "brem_ui/core/time.hpp"

namespace brem_ui::time {

struct VirtualClock::State {
  mutable std::mutex mu;
  Instant t;
};

VirtualClock::VirtualClock(Instant start) : state_(std::make_shared<State>()) {
  state_->t = start;
}

Instant VirtualClock::now() const {
  std::lock_guard lock(state_->mu);
  return state_->t;
}

void VirtualClock::advance(Duration by) {
  std::lock_guard lock(state_->mu);
  state_->t += by;
}

namespace {
std::mutex g_mu;
std::shared_ptr<VirtualClock> g_clock;
}  // namespace

Instant now() {
  std::shared_ptr<VirtualClock> c;
  {
    std::lock_guard lock(g_mu);
    // Copying the pointer lets g_mu go before the clock's own lock is taken, and keeps the clock
    // alive if it is replaced meanwhile.
    c = g_clock;
  }
  return c ? c->now() : Clock::now();
}

void install_virtual_clock(std::shared_ptr<VirtualClock> clock) {
  std::lock_guard lock(g_mu);
  g_clock = std::move(clock);
}

std::shared_ptr<VirtualClock> installed_virtual_clock() {
  std::lock_guard lock(g_mu);
  return g_clock;
}

}  // namespace brem_ui::time
