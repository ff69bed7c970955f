// Runs an automation script on a headless window, as the end-to-end tests
// drive the program: the script's exit code, its result lines parsed, and
// what it wrote, for a failure's message.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"

namespace test_support {

struct ScriptRun {
  int code = 0;
  std::string output;  // one JSON line per step
  std::string error;
  std::vector<nlohmann::json> results;  // `output`, parsed

  bool all_ok() const { return code == brem_ui::script::EXIT_ALL_OK; }
};

inline ScriptRun run_script(brem_ui::headless::Driver& driver, const std::string& script) {
  ScriptRun run;
  std::ostringstream out;
  // A settle bound far above what a step needs: a sanitizer build on a busy
  // machine must not turn "still settling" into a failed step.
  brem_ui::script::RunOptions options;
  options.settle_budget = std::chrono::seconds(120);
  run.code = brem_ui::script::run(driver, script, out, brem_ui::script::default_registry(),
                                  &run.error, options);
  run.output = out.str();
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    run.results.push_back(nlohmann::json::parse(line));
  return run;
}

// The steps as one script, a JSON line each.
inline ScriptRun run_steps(brem_ui::headless::Driver& driver,
                           const std::vector<nlohmann::json>& steps) {
  std::string script;
  for (const nlohmann::json& s : steps) script += s.dump() + "\n";
  return run_script(driver, script);
}

}  // namespace test_support
