// Building Cobble's root widget the way the launcher does, through the
// headless driver, with the demo workspace's environment under the test's
// control.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/cobble_app.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "main/launch.hpp"

namespace cobble::testing_support {

inline constexpr const char* kDemoVariables[] = {"COBBLE_TABLE", "COBBLE_TAB", "COBBLE_MODAL",
                                                 "COBBLE_ERROR", "COBBLE_CONFIRM"};

// Every test starts and ends with none of the demo workspace's variables set.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : kDemoVariables) unsetenv(name);
  }
  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
};

struct Launch {
  std::vector<std::string> args = {};
  std::optional<double> width = {};  // the window width, which is the launcher's width hint
  double height = 800;
  double scale = 1.0;  // the device scale the frames are rendered at
};

inline std::unique_ptr<brem_ui::headless::Driver> launch(const Launch& how = {}) {
  brem_ui::headless::Options o;
  o.args = how.args;
  o.scale = how.scale;
  if (how.width) o.window = brem_ui::Size{*how.width, how.height};
  return std::make_unique<brem_ui::headless::Driver>(launch_record(), o);
}

inline CobbleApp& app_of(brem_ui::headless::Driver& d) {
  return static_cast<CobbleApp&>(d.root());
}

// The texts drawn at the status bubble's size in the last frame.
inline std::vector<std::string> bubble_texts(const brem_ui::headless::Driver& d) {
  std::vector<std::string> out;
  for (const brem_ui::TextRun* run : d.scene().texts()) {
    if (run->size == 11.5) out.push_back(run->text);
  }
  return out;
}

// Replaces each name of `names` in `text` by its value: the ids a run chose,
// in a script or a fixture written before the run.
inline std::string fill(std::string text,
                        const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, value] : names) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), value);
      at += value.size();
    }
  }
  return text;
}

inline const char* const kSeparator = "  \xC2\xB7  ";

}  // namespace cobble::testing_support
