/*
 * Decodes an action through the registry, applies it to a document and logs the attempt, whether
 * it worked or not. The log is a queue bounded by capacity_, which the constructor raises from
 * zero to one so that record() never pops an empty queue.
 */
#include "brem_actions/executor.hpp"

namespace brem_actions {

ActionExecutor::ActionExecutor(const ActionRegistry& registry, size_t log_capacity)
    : registry_(registry), capacity_(log_capacity ? log_capacity : 1) {}

brem::Expected<void, ActionError> ActionExecutor::execute(const EncodedAction& action,
                                                          docstore::Document& doc,
                                                          std::string_view name) {
  ExecutionRecord r{action.address, std::string(name), {}, std::nullopt};
  auto decoded = registry_.decode(action);
  if (!decoded) {
    r.error = decoded.error();
    record(std::move(r));
    return brem::unexpected(std::move(decoded).error());
  }
  r.debug_text = (*decoded)->debug_text();
  auto applied = (*decoded)->apply(doc);
  if (!applied) {
    ActionError e = ActionError::apply(action.address, applied.error());
    // Copied, because the log keeps the error and the caller receives it too.
    r.error = e;
    record(std::move(r));
    return brem::unexpected(std::move(e));
  }
  record(std::move(r));
  return {};
}

void ActionExecutor::record(ExecutionRecord r) {
  // The oldest record makes room: with capacity 2 and A, B logged, adding C leaves B, C.
  if (log_.size() == capacity_) log_.pop_front();
  log_.push_back(std::move(r));
}

}  // namespace brem_actions
