// Handing actions to the toolkit. A widget keeps an ActionHost and answers
// take_pending_request() from it; the toolkit takes the requests after input,
// after document sync and after semantic actions, and runs each through the
// application's action registry and executor on the shared document.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/error.hpp"
#include "brem_ui/core/pending_request.hpp"
#include "brem_ui/core/runtime.hpp"

namespace brem_ui {

// A queue: every dispatch is kept, in order, until the toolkit takes it.
class ActionHost {
 public:
  // Queues `value` (encoded as compact JSON) for `address`. The name the
  // toolkit records is the single member name of an object value (the
  // variant name, "AddConnection"), or a text value itself.
  void dispatch_with_context(const ActionContext& context, std::string address,
                             const nlohmann::ordered_json& value, ResourceType resource_type);
  void dispatch_with_context(const ActionContext& context, std::string address,
                             const nlohmann::json& value, ResourceType resource_type);

  // The oldest request, leaving the rest queued.
  std::optional<PendingRequest> take_pending_request();
  bool has_pending() const { return !queue_.empty(); }
  size_t pending_count() const { return queue_.size(); }

 private:
  std::deque<PendingRequest> queue_;
};

// The name a dispatch records for an action value (see dispatch_with_context).
std::string action_display_name(const nlohmann::ordered_json& value);

// One action the toolkit could not apply.
struct ActionFailure {
  uint64_t seq = 0;  // 1, 2, … over the life of the service
  std::string address;
  std::string name;
  brem_actions::ActionError error;
};

// Runs document actions through the runtime's executor: the requests
// widgets queue and the document actions the palette and automation invoke.
// Every execution lands in the runtime's action log; failures are also kept
// here (for automation) and written to the developer log (stderr). They never
// reach the widget that dispatched them.
class ActionService : public FrameService {
 public:
  // Adds the service to the runtime and makes it the runtime's request handler.
  static std::shared_ptr<ActionService> install(Runtime& runtime);

  // Decodes with the application's registry and applies to the document.
  brem::Expected<void, brem_actions::ActionError> execute(Runtime& runtime,
                                                          const brem_actions::EncodedAction& action,
                                                          std::string_view name = {});
  // Whether a decoder is registered for `address`.
  bool can_execute(Runtime& runtime, std::string_view address) const;

  // The latest failures, oldest first (at most 256).
  const std::deque<ActionFailure>& failures() const { return failures_; }
  // Failures so far, including those no longer kept.
  uint64_t failure_count() const { return failure_seq_; }

 private:
  std::deque<ActionFailure> failures_;
  uint64_t failure_seq_ = 0;
};

}  // namespace brem_ui
