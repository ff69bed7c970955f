/*
 * Holds what an application is started with: its arguments and width hint, its id and window
 * title, and the action registry it owns.
 */
#include "brem_ui/core/launch_record.hpp"

#include <utility>

namespace brem_ui::launch {

LaunchArgs::LaunchArgs(std::vector<std::string> args, std::optional<uint32_t> width_hint)
    : args_(std::move(args)), width_hint_(width_hint) {}

// Compares whole arguments, so asking for "--x" does not match "--x=1".
bool LaunchArgs::has(std::string_view flag) const {
  for (const std::string& a : args_)
    if (a == flag) return true;
  return false;
}

App::App(std::string app_id)
    : app_id_(std::move(app_id)), registry_(std::make_unique<brem_actions::ActionRegistry>()) {}
App::~App() = default;

brem_actions::ActionRegistry& App::action_registry_mut() {
  // The App keeps ownership; the reference must not outlive it.
  return *registry_;
}
const brem_actions::ActionRegistry& App::action_registry() const {
  return *registry_;
}
void App::set_window_title(std::string title) {
  title_ = std::move(title);
}

}  // namespace brem_ui::launch
