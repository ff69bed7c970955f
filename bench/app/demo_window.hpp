// The demo workspace in a headless window of 1280×800, as the window
// benchmarks measure it: the start-mode variables of the environment cleared,
// so the default query's result is what is shown.
#pragma once

#include <cstdlib>
#include <memory>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "main/launch.hpp"

namespace cobble_bench {

inline std::unique_ptr<brem_ui::headless::Driver> demo_at_1280(bool status_bubble = false) {
  for (const char* name :
       {"COBBLE_TABLE", "COBBLE_TAB", "COBBLE_MODAL", "COBBLE_ERROR", "COBBLE_CONFIRM"}) {
    unsetenv(name);
  }
  brem_ui::headless::Options o;
  o.window = brem_ui::Size{1280, 800};
  auto d = std::make_unique<brem_ui::headless::Driver>(cobble::launch_record(), o);
  // Kept shown, so every frame paints it.
  if (status_bubble) static_cast<cobble::CobbleApp&>(d->root()).poke_status_bubble();
  d->settle();
  return d;
}

}  // namespace cobble_bench
