// The entry point's launch record, its callbacks and the builders of the
// start modes. The toolkit owns the process once main hands the record over.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/cobble_app.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/launch.hpp"

namespace cobble {

// The flags the program asks for, in the order they are tested: the first
// present wins.
inline constexpr const char* kStartFlags[] = {"--empty", "--status", "--connect", "--confirm"};

// The launch record as main fills it.
brem_ui::launch::LaunchRecord launch_record();

// Registers the DbAction decoder and titles the window.
void setup_app(brem_ui::launch::App& app);
// The root widget of the first start flag present, else the demo workspace.
std::unique_ptr<brem_ui::Widget> initial_view_for_args(const brem_ui::launch::LaunchArgs& args);
// The document-backed workspace without the navigator rule.
std::unique_ptr<brem_ui::Widget> new_app_view();
std::pair<uint32_t, uint32_t> default_window_size();
bool launch_option_true();

// The builders, each with the launcher's width hint (1280 when it gave none).
std::unique_ptr<CobbleApp> launch_empty_view(double width_hint);
std::unique_ptr<CobbleApp> launch_status_view(double width_hint);
std::unique_ptr<CobbleApp> launch_connect_view(double width_hint);
std::unique_ptr<CobbleApp> launch_confirm_view(double width_hint);
std::unique_ptr<CobbleApp> launch_default_view(double width_hint);

// A window at least as wide as the breakpoint starts with the navigator open.
void apply_navigator_rule(CobbleApp& app, double width_hint);

// An environment variable's value; none when it is unset or not valid UTF-8.
std::optional<std::string> environment_text(const char* name);

}  // namespace cobble
