/*
 * Keeps automation steps in a table by name; adding a name that is already there replaces the
 * earlier step.
 */
#include "brem_ui/script.hpp"

namespace brem_ui::script {

void StepRegistry::add(std::string name, StepFn run, bool settle_after) {
  steps_[std::move(name)] = StepInfo{std::move(run), settle_after};
}

// The result points into the registry's own table, so it must not outlive the registry.
const StepInfo* StepRegistry::find(std::string_view name) const {
  auto it = steps_.find(name);
  return it == steps_.end() ? nullptr : &it->second;
}

void register_core_steps(StepRegistry&) {}

StepRegistry default_registry() {
  StepRegistry r;
  register_core_steps(r);
  register_service_steps(r);
  return r;
}

int run(headless::Driver&, std::string_view, std::ostream&, const StepRegistry&, std::string*) {
  return EXIT_UNREADABLE;
}

}  // namespace brem_ui::script
