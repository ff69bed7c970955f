/*
 * Fills the record that main hands to the toolkit, mostly with functions the toolkit calls back.
 * The view callback picks a builder by start flag; each builder creates an empty or demo
 * workspace, applies the navigator rule for the width and then, in some modes, opens one extra
 * element. The environment reader at the end serves the overrides applied while the demo workspace
 * is built.
 */
#include "main/launch.hpp"

#include <cstdlib>

#include "actions/db_action.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/services/file_store.hpp"

#ifndef COBBLE_APP_ID
#error "COBBLE_APP_ID is a setting of the build"
#endif

namespace cobble {

brem_ui::launch::LaunchRecord launch_record() {
  brem_ui::launch::LaunchRecord r;
  r.app_id = COBBLE_APP_ID;
  // The record only lists the flags. initial_view_for_args tests the same strings by hand, so a
  // new flag needs an entry in both places.
  r.flags.assign(std::begin(kStartFlags), std::end(kStartFlags));
  r.app_factory = new_app_view;
  r.initial_view = initial_view_for_args;
  r.setup = setup_app;
  r.default_size = default_window_size;
  r.needs_document = launch_option_true;
  r.persistence = brem_ui::persist::open;
  r.resizable = 1;
  r.start_maximized = 0;
  r.high_dpi = 1;
  r.autosave = 1;
  return r;
}

void setup_app(brem_ui::launch::App& app) {
  register_db_action(app.action_registry_mut());
  app.set_window_title("Cobble");
}

std::unique_ptr<brem_ui::Widget> initial_view_for_args(const brem_ui::launch::LaunchArgs& args) {
  const std::optional<uint32_t> hint = args.width_hint();
  // The fallback equals the width in default_window_size, so the navigator rule matches the window
  // opened by default.
  const double width = hint ? static_cast<double>(*hint) : 1280.0;
  if (args.has("--empty")) return launch_empty_view(width);
  if (args.has("--status")) return launch_status_view(width);
  if (args.has("--connect")) return launch_connect_view(width);
  if (args.has("--confirm")) return launch_confirm_view(width);
  return launch_default_view(width);
}

std::unique_ptr<brem_ui::Widget> new_app_view() {
  return CobbleApp::new_empty();
}

std::pair<uint32_t, uint32_t> default_window_size() {
  return {1280, 800};
}

bool launch_option_true() {
  return true;
}

// A width equal to the breakpoint counts as wide. Both fields are set together so that the reveal
// starts at the end value matching the override.
void apply_navigator_rule(CobbleApp& app, double width_hint) {
  const bool wide = width_hint >= kNavigatorBreakpoint;
  app.navigator_override = wide ? NavigatorOverride::Open : NavigatorOverride::Closed;
  app.navigator_reveal = wide ? 1.0 : 0.0;
}

std::unique_ptr<CobbleApp> launch_empty_view(double width_hint) {
  std::unique_ptr<CobbleApp> app = CobbleApp::new_empty();
  apply_navigator_rule(*app, width_hint);
  return app;
}

std::unique_ptr<CobbleApp> launch_status_view(double width_hint) {
  std::unique_ptr<CobbleApp> app = CobbleApp::new_demo();
  apply_navigator_rule(*app, width_hint);
  app->poke_status_bubble();
  return app;
}

std::unique_ptr<CobbleApp> launch_connect_view(double width_hint) {
  std::unique_ptr<CobbleApp> app = CobbleApp::new_demo();
  apply_navigator_rule(*app, width_hint);
  app->connection_form.open();
  return app;
}

std::unique_ptr<CobbleApp> launch_confirm_view(double width_hint) {
  std::unique_ptr<CobbleApp> app = CobbleApp::new_demo();
  apply_navigator_rule(*app, width_hint);
  // Replaces a confirmation that COBBLE_CONFIRM may already have set in new_demo.
  app->show_demo_confirmation();
  return app;
}

std::unique_ptr<CobbleApp> launch_default_view(double width_hint) {
  std::unique_ptr<CobbleApp> app = CobbleApp::new_demo();
  apply_navigator_rule(*app, width_hint);
  return app;
}

// Callers that test only for presence accept any valid text, so COBBLE_MODAL=0 still opens the
// form. The value is copied because later environment changes may invalidate getenv's pointer.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !brem::utf8::valid(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace cobble
