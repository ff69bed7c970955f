// Start-up shared by the window and the headless driver: setup, the
// document store, the initial view and the toolkit services, in that order.
// It lives with the services because it is what installs them.
#pragma once

#include <memory>
#include <string>

#include "brem/expected.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/runtime.hpp"

namespace brem_ui {

// Installs the toolkit services every application gets; boot calls it once
// the runtime is built. The order matters: services see events in this order
// (an open save prompt before the palette) and draw their overlays in it.
void install_default_services(Runtime& runtime);

}  // namespace brem_ui

namespace brem_ui::detail {

brem::Expected<std::unique_ptr<Runtime>, std::string> boot(launch::LaunchRecord& record,
                                                           const launch::LaunchArgs& args,
                                                           const persist::Target& target,
                                                           RuntimeOptions options);

// The record's default size, or 1280 × 800.
Size default_window_size(const launch::LaunchRecord& record);

}  // namespace brem_ui::detail
