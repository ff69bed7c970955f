// Start-up shared by the window and the headless driver: setup, the
// document store, the initial view and the toolkit services, in that order.
#pragma once

#include <memory>
#include <string>

#include "brem/expected.hpp"
#include "brem_ui/launch.hpp"
#include "brem_ui/runtime.hpp"

namespace brem_ui::detail {

brem::Expected<std::unique_ptr<Runtime>, std::string> boot(launch::LaunchRecord& record,
                                                           const launch::LaunchArgs& args,
                                                           const persist::Target& target,
                                                           RuntimeOptions options);

// The record's default size, or 1280 × 800.
Size default_window_size(const launch::LaunchRecord& record);

}  // namespace brem_ui::detail
