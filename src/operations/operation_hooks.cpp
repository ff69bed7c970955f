// The operation hooks: how the toolkit's action system runs CobbleOperations
// on the root widget. At most one operation is tracked at a time; it has
// finished once the worker owes no reply and no CSV destination is being
// chosen, and its outcome is read from the status at that moment.
#include <string>
#include <string_view>
#include <variant>

#include "app/cobble_app.hpp"

namespace cobble {

namespace {

using brem_actions::ExecuteOutcome;
using brem_actions::ExecutionMode;
using brem_actions::InvocationId;
using brem_actions::PollOutcome;
using brem_actions::StartOutcome;

constexpr std::string_view kBusy = "another database operation is already running";
constexpr std::string_view kOperationFailed = "cobble.operation_failed";
constexpr std::string_view kCancelNotActive = "cobble.cancel_not_active";
constexpr std::string_view kCancelNotActiveText =
    "The requested query already completed; no newer query was cancelled";
constexpr std::string_view kCancelGrantedText = "Cancellation requested for this query";

// A binding's kind covers its sub-kinds, so this one serves the workspace,
// its connections and its results alike.
constexpr std::string_view kResourceKind = "database";

}  // namespace

std::vector<brem_actions::OperationBinding> CobbleApp::operation_bindings() const {
  return {{std::string(kOperationAddress), std::string(kResourceKind)}};
}

ExecuteOutcome CobbleApp::execute_operation(ExecutionMode mode, std::string_view address,
                                            std::string_view payload) {
  if (mode == ExecutionMode::None || address != kOperationAddress)
    return ExecuteOutcome::not_handled();
  auto operation = CobbleOperation::from_json(payload);
  if (!operation) return ExecuteOutcome::failed(std::move(operation).error());
  if (auto failure = perform_operation(std::move(*operation)))
    return ExecuteOutcome::failed(std::move(*failure));
  return ExecuteOutcome::succeeded();
}

StartOutcome CobbleApp::start_operation(const InvocationId& id, ExecutionMode mode,
                                        std::string_view address, std::string_view payload) {
  if (mode == ExecutionMode::None || address != kOperationAddress)
    return StartOutcome::not_handled();

  if (mode == ExecutionMode::Immediate) {
    ExecuteOutcome outcome = execute_operation(mode, address, payload);
    if (auto* failed = std::get_if<ExecuteOutcome::Failed>(&outcome.v))
      return StartOutcome::failed(std::move(failed->message));
    return StartOutcome::completed();
  }

  // An untracked export still waiting for its destination does not count:
  // the toolkit would otherwise be locked out until the user answers it.
  if (operation_state != OperationState::None || session.worker.pending() > 0)
    return StartOutcome::failed(std::string(kBusy));
  auto operation = CobbleOperation::from_json(payload);
  if (!operation) return StartOutcome::failed(std::move(operation).error());
  const bool connect_or_browse =
      std::holds_alternative<CobbleOperation::Connect>(operation->value) ||
      std::holds_alternative<CobbleOperation::BrowseTable>(operation->value);
  if (auto failure = perform_operation(std::move(*operation)))
    return StartOutcome::failed(std::move(*failure));
  tracked_operation = id;
  operation_state = connect_or_browse ? OperationState::ConnectOrBrowse : OperationState::Other;
  return StartOutcome::started();
}

PollOutcome CobbleApp::poll_operation(const InvocationId& id, bool cancel_requested) {
  if (operation_state == OperationState::None || id != tracked_operation)
    return PollOutcome::pending();
  const bool connect_or_browse = operation_state == OperationState::ConnectOrBrowse;

  if (cancel_requested) {
    if (session.cancel_query()) {
      // The statement's reply is discarded when it comes, and the status
      // returns to Ready then.
      operation_state = OperationState::None;
      return PollOutcome::cancel_requested(std::string(kCancelGrantedText), id);
    }
    // Still tracked: a later poll reports how the operation ended.
    return PollOutcome::failed(std::string(kCancelNotActive), std::string(kCancelNotActiveText),
                               false, id);
  }

  session.poll_replies();
  finish_csv_export();
  if (session.worker.pending() > 0 || csv_pick) return PollOutcome::pending();

  operation_state = OperationState::None;
  if (session.status.kind == SessionStatus::Error)
    return PollOutcome::failed(std::string(kOperationFailed), session.status.text,
                               connect_or_browse, id);
  return PollOutcome::succeeded({}, connect_or_browse, id);
}

}  // namespace cobble
