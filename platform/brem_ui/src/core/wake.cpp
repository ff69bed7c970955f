/*
 * Forwards wake and quit requests to the registered loop, if any, under one mutex, so set_loop()
 * cannot return while such a call still runs.
 */
#include "brem_ui/core/wake.hpp"

#include <mutex>

namespace brem_ui {

namespace {
std::mutex g_mu;
detail::LoopHandle* g_loop = nullptr;
}  // namespace

namespace detail {
void set_loop(LoopHandle* loop) {
  std::lock_guard lock(g_mu);
  g_loop = loop;
}
}  // namespace detail

void wake() {
  std::lock_guard lock(g_mu);
  if (g_loop) g_loop->wake();
}

void request_quit() {
  std::lock_guard lock(g_mu);
  if (g_loop) g_loop->quit();
}

}  // namespace brem_ui
