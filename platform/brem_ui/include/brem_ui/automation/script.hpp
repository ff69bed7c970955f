// Automation scripts: JSON Lines, one step per line, run over the headless
// driver. Each step prints one JSON line:
//   {"step": N, "op": "<name>", "ok": true|false, ...results | "error": "..."}
// Steps are looked up in a registry, so toolkit services add their own.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brem/expected.hpp"
#include "brem_ui/render/geometry.hpp"

namespace brem_ui::headless {
class Driver;
}

namespace brem_ui::script {

using Json = nlohmann::ordered_json;

struct StepContext {
  headless::Driver& driver;
  // Set by a step that ends the run ("quit").
  bool quit = false;
};

// The step's result members (an object, possibly empty), or its error text.
using StepResult = brem::Expected<Json, std::string>;
using StepFn = std::function<StepResult(StepContext& ctx, const Json& argument)>;

struct StepInfo {
  StepFn run;
  // Settle after the step (every step but the ones that step time themselves).
  bool settle_after = true;
};

class StepRegistry {
 public:
  // Replaces a step of the same name.
  void add(std::string name, StepFn run, bool settle_after = true);
  const StepInfo* find(std::string_view name) const;

 private:
  std::map<std::string, StepInfo, std::less<>> steps_;
};

// settle, frames, sleep_ms, key, char, type, move, click, press, release,
// wheel, resize, window_focus, semantic, perform, a11y, find, texts,
// screenshot, title, cursor, document, quit.
void register_core_steps(StepRegistry& registry);
// Steps of the toolkit services (resources, search, invoke, operation,
// execute, dispatch, pick); see service_steps.cpp.
void register_service_steps(StepRegistry& registry);
// Both of the above.
StepRegistry default_registry();

// Exit codes of a script run.
inline constexpr int EXIT_ALL_OK = 0;
inline constexpr int EXIT_STEP_FAILED = 1;
inline constexpr int EXIT_UNREADABLE = 2;

struct RunOptions {
  // The longest a settle after a step may take before the step fails.
  std::chrono::milliseconds settle_budget{10000};
};

// Runs every step of `script` (JSON Lines text). Malformed lines make the
// whole script unreadable: nothing runs and the answer is EXIT_UNREADABLE
// with the reason in `error`.
int run(headless::Driver& driver, std::string_view script, std::ostream& out,
        const StepRegistry& registry, std::string* error = nullptr, RunOptions options = {});

// Runs the steps of `in` as their lines arrive, so a driver on the other end
// of a pipe can read each step's line before it writes the next one. A
// malformed line ends the run with EXIT_UNREADABLE after the steps before it.
int run_stream(headless::Driver& driver, std::istream& in, std::ostream& out,
               const StepRegistry& registry, std::string* error = nullptr, RunOptions options = {});

// Helpers for step implementations.
brem::Expected<Point, std::string> read_point(const Json& value);

}  // namespace brem_ui::script
