// The launch record a program fills and hands to the launcher (launch.hpp),
// the arguments its initial-view callback reads, and the application object
// its setup callback configures, which the frame engine then keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brem_actions/registry.hpp"
#include "brem_ui/core/document_store.hpp"

namespace brem_ui {
class Widget;
}

namespace brem_ui::launch {

class LaunchArgs {
 public:
  LaunchArgs(std::vector<std::string> args, std::optional<uint32_t> width_hint);
  // Whether the program's arguments hold `flag` exactly.
  bool has(std::string_view flag) const;
  // The window width the program will most likely get (from --brem-size).
  std::optional<uint32_t> width_hint() const { return width_hint_; }
  // The program's arguments, without argv[0] and the toolkit's options.
  const std::vector<std::string>& args() const { return args_; }

 private:
  std::vector<std::string> args_;
  std::optional<uint32_t> width_hint_;
};

class App {
 public:
  explicit App(std::string app_id = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& app_id() const { return app_id_; }
  brem_actions::ActionRegistry& action_registry_mut();
  const brem_actions::ActionRegistry& action_registry() const;
  void set_window_title(std::string title);
  const std::string& window_title() const { return title_; }

 private:
  std::string app_id_;
  std::string title_;
  std::unique_ptr<brem_actions::ActionRegistry> registry_;
};

struct LaunchRecord {
  std::string app_id;              // reverse-domain
  std::vector<std::string> flags;  // the program's recognised flags
  // Builds the root widget when no initial-view callback is set.
  std::function<std::unique_ptr<Widget>()> app_factory;
  std::function<std::unique_ptr<Widget>(const LaunchArgs&)> initial_view;
  // Runs before the initial view is built and before any action is dispatched.
  std::function<void(App&)> setup;
  std::function<std::pair<uint32_t, uint32_t>()> default_size;
  // Whether the program uses the shared document; when it answers false (or
  // is unset) the document lives in memory only.
  std::function<bool()> needs_document;
  persist::Opener persistence;
  uint8_t resizable = 1;
  uint8_t start_maximized = 0;
  uint8_t high_dpi = 1;
  uint8_t autosave = 1;  // flush the store after every commit, else only at exit
  // Called after each frame reached the screen (frame counter from 1).
  std::function<void(uint64_t frame)> on_frame_presented;
};

}  // namespace brem_ui::launch
