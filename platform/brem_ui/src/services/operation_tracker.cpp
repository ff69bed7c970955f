/*
 * Starts actions and follows those that take time until they end. invoke_action() checks and
 * encodes an action, offers it to the ActionService, and otherwise starts it on a widget that
 * serves its address. An operation reported as started is tracked and asked for its state by each
 * poll(); its end moves it from tracked_ to results_, where the caller collects it by id. The
 * lookup functions walk the widget tree to find resources, search providers and the serving
 * widget.
 */
#include "brem_ui/services/operation_tracker.hpp"

#include <algorithm>

#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/action_host.hpp"

namespace brem_ui {

using brem_actions::ExecutionMode;
using brem_actions::InvocationId;
using brem_actions::PollOutcome;
using brem_actions::StartOutcome;

std::string_view result_kind_name(OperationResult::Kind kind) {
  switch (kind) {
    case OperationResult::Kind::Completed:
      return "completed";
    case OperationResult::Kind::Succeeded:
      return "succeeded";
    case OperationResult::Kind::Failed:
      return "failed";
    case OperationResult::Kind::Cancelled:
      return "cancelled";
    case OperationResult::Kind::NotHandled:
      return "not_handled";
  }
  return "failed";
}

// The returned Start carries either an id in `tracked`, when the operation is still running, or a
// final `result`. Outcomes known at once never enter tracked_ or results_, so the caller must read
// them here.
OperationTracker::Start OperationTracker::start(Widget& widget, ExecutionMode mode,
                                                std::string_view address, std::string_view payload,
                                                std::string label) {
  InvocationId id = InvocationId::random();
  StartOutcome out = widget.start_operation(id, mode, address, payload);
  Start s;
  if (std::holds_alternative<StartOutcome::Started>(out.v)) {
    TrackedOperation t;
    t.id = id;
    // A plain pointer that does not keep the widget alive. poll() checks that the widget is still
    // in the tree before using it.
    t.owner = &widget;
    t.label = std::move(label);
    tracked_.push_back(std::move(t));
    s.tracked = id;
  } else if (auto* f = std::get_if<StartOutcome::Failed>(&out.v)) {
    s.result = OperationResult::failed(f->message);
  } else if (std::holds_alternative<StartOutcome::Completed>(out.v)) {
    s.result = OperationResult{OperationResult::Kind::Completed, {}, {}, false};
  } else {
    s.result = OperationResult{OperationResult::Kind::NotHandled, {}, {}, false};
  }
  return s;
}

// Only records the wish; the next poll() passes it to the widget. True means the operation is
// still tracked, not that it was cancelled.
bool OperationTracker::request_cancel(const InvocationId& id) {
  for (TrackedOperation& t : tracked_)
    if (t.id == id) {
      t.cancel_requested = true;
      return true;
    }
  return false;
}

// The pointer leads into tracked_, so do not keep it across a start() or poll().
const TrackedOperation* OperationTracker::find(const InvocationId& id) const {
  for (const TrackedOperation& t : tracked_)
    if (t.id == id) return &t;
  return nullptr;
}

// Hands a result out once and removes it. result() looks without removing.
std::optional<OperationResult> OperationTracker::take_result(const InvocationId& id) {
  for (auto it = results_.begin(); it != results_.end(); ++it)
    if (it->first == id) {
      OperationResult r = std::move(it->second);
      results_.erase(it);
      return r;
    }
  return std::nullopt;
}

const OperationResult* OperationTracker::result(const InvocationId& id) const {
  for (const auto& [rid, r] : results_)
    if (rid == id) return &r;
  return nullptr;
}

// `id` must not refer into tracked_, since the matching entry is erased before the id is stored
// with its result. poll() passes ids from its own copy.
void OperationTracker::finish(const InvocationId& id, OperationResult result) {
  tracked_.erase(std::remove_if(tracked_.begin(), tracked_.end(),
                                [&](const TrackedOperation& t) { return t.id == id; }),
                 tracked_.end());
  // Results nobody collects must not pile up: when a 65th arrives, the oldest is dropped.
  if (results_.size() == 64) results_.pop_front();
  results_.emplace_back(id, std::move(result));
}

void OperationTracker::poll(Runtime& runtime) {
  // A copy of the ids: polls may start or end operations.
  std::vector<InvocationId> ids;
  for (const TrackedOperation& t : tracked_) ids.push_back(t.id);
  for (const InvocationId& id : ids) {
    auto it = std::find_if(tracked_.begin(), tracked_.end(),
                           [&](const TrackedOperation& t) { return t.id == id; });
    // An earlier poll in this same round may have ended the operation.
    if (it == tracked_.end()) continue;
    // The owner may have been destroyed with its view. Its pointer is only compared with the tree
    // here, and a missing owner ends the operation as failed.
    if (!tree_contains(runtime.root(), it->owner)) {
      finish(id, OperationResult::failed("the operation ended with the view that ran it"));
      continue;
    }
    bool cancel = it->cancel_requested;
    // Cleared before the poll, so one request is sent once, and a new request made during the poll
    // is kept for the next round.
    it->cancel_requested = false;
    if (cancel) it->cancel_sent = true;
    PollOutcome out = it->owner->poll_operation(id, cancel);
    // The poll may have changed the list.
    it = std::find_if(tracked_.begin(), tracked_.end(),
                      [&](const TrackedOperation& t) { return t.id == id; });
    if (it == tracked_.end()) continue;
    if (auto* s = std::get_if<PollOutcome::Succeeded>(&out.v)) {
      // Notes left by a refused cancel go into the success result, so the caller can see why the
      // operation ran to its end. They are copied before finish() erases the entry.
      OperationResult r{OperationResult::Kind::Succeeded, it->note_code, it->note,
                        s->changed_resources};
      finish(id, std::move(r));
    } else if (auto* f = std::get_if<PollOutcome::Failed>(&out.v)) {
      if (cancel) {
        // A refused cancel: the operation runs on and a later poll reports its end.
        it->note_code = f->code;
        it->note = f->message;
      } else {
        finish(id, OperationResult{OperationResult::Kind::Failed, f->code, f->message,
                                   f->changed_resources});
      }
    } else if (auto* c = std::get_if<PollOutcome::CancelRequested>(&out.v)) {
      finish(id, OperationResult{OperationResult::Kind::Cancelled, {}, c->message, false});
    }
  }
  runtime.drain_requests();
}

// ---- Resources and invocation ----

namespace {

// Without a kind, a matching address is enough; with one, the same binding must also serve that
// kind.
bool serves(const Widget& w, std::string_view address, std::optional<std::string_view> kind) {
  for (const auto& b : w.operation_bindings())
    if (b.address == address && (!kind || b.serves_kind(*kind))) return true;
  return false;
}

// Goes down only through visible children that list the address themselves, so a widget deeper
// down is reached only when each one above it, apart from the starting widget, serves the address
// too. Among siblings the first match wins.
Widget* deepest_serving(Widget& w, std::string_view address, std::optional<std::string_view> kind) {
  if (w.is_hidden()) return nullptr;
  for (Widget* c : w.children())
    if (c && !c->is_hidden() && serves(*c, address, kind))
      if (Widget* d = deepest_serving(*c, address, kind)) return d;
  return serves(w, address, kind) ? &w : nullptr;
}

}  // namespace

Widget* find_operation_widget(Widget& root, std::string_view address,
                              std::optional<std::string_view> kind) {
  return deepest_serving(root, address, kind);
}

// The order follows the walk through the tree, and equal ids are not merged. Hidden widgets add
// nothing of their own.
std::vector<brem_actions::ActionResource> gather_resources(Runtime& runtime) {
  std::vector<brem_actions::ActionResource> out;
  walk_widgets(runtime.root(), [&](Widget& w) {
    if (w.is_hidden()) return true;
    auto more = w.action_resources(runtime.document());
    for (auto& r : more) out.push_back(std::move(r));
    return true;
  });
  return out;
}

std::vector<std::shared_ptr<SearchProvider>> gather_search_providers(Runtime& runtime) {
  std::vector<std::shared_ptr<SearchProvider>> out;
  walk_widgets(runtime.root(), [&](Widget& w) {
    if (w.is_hidden()) return true;
    for (auto& p : w.search_providers())
      if (p) out.push_back(std::move(p));
    return true;
  });
  return out;
}

// Tries three sources in turn: widgets asked directly for the id, then the full list of resources,
// then the search providers. Providers need an action id to resolve a resource, so with an empty
// one they are skipped.
std::optional<brem_actions::ActionResource> find_resource(Runtime& runtime,
                                                          std::string_view resource_id,
                                                          std::string_view action_id) {
  std::optional<brem_actions::ActionResource> found;
  walk_widgets(runtime.root(), [&](Widget& w) {
    if (w.is_hidden()) return true;
    found = w.resource_by_id(runtime.document(), resource_id);
    return !found;
  });
  if (found) return found;
  for (auto& r : gather_resources(runtime))
    if (r.id == resource_id) return std::move(r);
  if (!action_id.empty())
    for (const auto& p : gather_search_providers(runtime))
      if (auto r = p->resolve(resource_id, action_id)) return r;
  return std::nullopt;
}

// A nonzero execution_kind wins over the setting and is cast as it is, so it must be a valid
// ExecutionMode value. With neither given, the action is tracked.
ExecutionMode execution_mode_of(const brem_actions::ActionSpec& spec) {
  if (spec.execution_kind != 0) return static_cast<ExecutionMode>(spec.execution_kind);
  if (spec.execution_setting)
    return spec.execution_setting->kind == brem_actions::ExecutionSetting::Kind::Immediate
               ? ExecutionMode::Immediate
               : ExecutionMode::Tracked;
  return ExecutionMode::Tracked;
}

// The checks come before any effect: a disabled, unconfirmed or badly encoded action returns a
// failure and nothing has been started.
OperationTracker::Start invoke_action(Runtime& runtime,
                                      const brem_actions::ActionResource& resource,
                                      const brem_actions::ActionSpec& spec,
                                      const brem_actions::ActionArgs& args, bool confirmed) {
  OperationTracker::Start s;
  if (spec.disabled) {
    // An empty message is replaced by the reason: "locked" gives "the action is disabled
    // (locked)". The reason is passed on separately as well.
    s.result = OperationResult::failed(
        spec.disabled->message.empty() ? "the action is disabled (" + spec.disabled->reason + ")"
                                       : spec.disabled->message,
        spec.disabled->reason);
    return s;
  }
  if (spec.is_destructive && !confirmed) {
    s.result = OperationResult::failed("the action needs a confirmation");
    return s;
  }
  auto encoded = spec.invoke(args);
  if (!encoded) {
    s.result = OperationResult::failed(encoded.error().to_string());
    return s;
  }
  auto* actions = runtime.service<ActionService>();
  // The service comes first, so a widget serving the same address is not asked. What it runs ends
  // within this call and is never tracked.
  if (actions && actions->can_execute(runtime, encoded->address)) {
    auto done = actions->execute(runtime, *encoded, spec.label);
    s.result = done ? OperationResult{OperationResult::Kind::Completed, {}, {}, false}
                    : OperationResult::failed(done.error().to_string());
    return s;
  }
  // The resource's kind chooses between widgets that serve the same address for different kinds.
  Widget* owner = find_operation_widget(runtime.root(), encoded->address, resource.kind);
  auto* tracker = runtime.service<OperationTracker>();
  if (!owner || !tracker) {
    s.result = OperationResult{OperationResult::Kind::NotHandled, {}, {}, false};
    return s;
  }
  s = tracker->start(*owner, execution_mode_of(spec), encoded->address, encoded->payload,
                     spec.label);
  runtime.drain_requests();
  return s;
}

}  // namespace brem_ui
