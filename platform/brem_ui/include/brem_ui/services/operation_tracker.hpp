// Operations: actions that widgets run through their execute, start and poll
// hooks. The tracker follows every started operation, polling it once per
// frame until it reports its end; a cancel is the next poll with the cancel
// flag. invoke_action runs one action of a resource the way the command
// palette does, for the palette and for automation alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_actions/action_specs.hpp"
#include "brem_actions/operation.hpp"
#include "brem_ui/core/runtime.hpp"
#include "brem_ui/services/search_catalog.hpp"

namespace brem_ui {

class Widget;

// How an invocation ended (or that it runs on, when started and tracked).
struct OperationResult {
  enum class Kind : uint8_t {
    Completed,   // ran at once: a document action applied, or an immediate start
    Succeeded,   // a tracked operation's final poll
    Failed,      // at start, at a poll, or before anything ran
    Cancelled,   // the widget granted a cancel request
    NotHandled,  // nothing serves the action
  };
  Kind kind = Kind::Completed;
  std::optional<std::string> code;
  std::string message;
  bool changed_resources = false;

  static OperationResult failed(std::string message, std::optional<std::string> code = {}) {
    return {Kind::Failed, std::move(code), std::move(message), false};
  }
};

// "completed", "succeeded", "failed", "cancelled", "not_handled".
std::string_view result_kind_name(OperationResult::Kind kind);

// An operation being followed.
struct TrackedOperation {
  brem_actions::InvocationId id;
  Widget* owner = nullptr;
  std::string label;
  bool cancel_requested = false;  // the next poll carries the cancel flag
  bool cancel_sent = false;
  // The widget's answer to a cancel it refused; the operation runs on.
  std::optional<std::string> note_code;
  std::string note;
};

class OperationTracker : public FrameService {
 public:
  struct Start {
    // Set when the widget answered "started": poll until the end.
    std::optional<brem_actions::InvocationId> tracked;
    // Set for every other answer.
    std::optional<OperationResult> result;
  };

  // Calls `widget`'s start hook with a fresh invocation id.
  Start start(Widget& widget, brem_actions::ExecutionMode mode, std::string_view address,
              std::string_view payload, std::string label = {});

  // The next poll of `id` carries the cancel flag. False when not tracked.
  bool request_cancel(const brem_actions::InvocationId& id);

  const TrackedOperation* find(const brem_actions::InvocationId& id) const;
  bool is_tracked(const brem_actions::InvocationId& id) const { return find(id) != nullptr; }
  const std::vector<TrackedOperation>& tracked() const { return tracked_; }
  // The final result of an operation that ended (kept until taken; the
  // latest 64).
  std::optional<OperationResult> take_result(const brem_actions::InvocationId& id);
  const OperationResult* result(const brem_actions::InvocationId& id) const;

  // Polls every tracked operation once (frame step 3).
  void poll(Runtime& runtime) override;
  bool needs_frame(const Runtime&) const override { return !tracked_.empty(); }
  bool busy(const Runtime&) const override { return !tracked_.empty(); }

 private:
  void finish(const brem_actions::InvocationId& id, OperationResult result);

  std::vector<TrackedOperation> tracked_;
  std::deque<std::pair<brem_actions::InvocationId, OperationResult>> results_;
};

// The widget that serves operations on `address` for resources of `kind`
// (any kind when none): the deepest one of the tree whose bindings match,
// since a parent's default bindings repeat its children's.
Widget* find_operation_widget(Widget& root, std::string_view address,
                              std::optional<std::string_view> kind);

// Every action resource the widget tree offers, in tree order.
std::vector<brem_actions::ActionResource> gather_resources(Runtime& runtime);
// Every search provider of the widget tree, in tree order.
std::vector<std::shared_ptr<SearchProvider>> gather_search_providers(Runtime& runtime);
// A resource by id: asked of the widget tree first, then of the search
// providers (for the action named, when given).
std::optional<brem_actions::ActionResource> find_resource(Runtime& runtime,
                                                          std::string_view resource_id,
                                                          std::string_view action_id = {});

// The execution mode an action runs in: its execution kind, else what its
// execution setting says, else tracked.
brem_actions::ExecutionMode execution_mode_of(const brem_actions::ActionSpec& spec);

// Runs one action of `resource` with `args`. A disabled action fails with
// its message; a destructive one must have been confirmed by the caller. A
// payload for an address the registry knows is applied to the document; any
// other goes to the widget bound to its address and the resource's kind.
OperationTracker::Start invoke_action(Runtime& runtime,
                                      const brem_actions::ActionResource& resource,
                                      const brem_actions::ActionSpec& spec,
                                      const brem_actions::ActionArgs& args, bool confirmed);

}  // namespace brem_ui
