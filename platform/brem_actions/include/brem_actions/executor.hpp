// Decodes encoded actions and applies them to the document, keeping a log.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/error.hpp"
#include "brem_actions/registry.hpp"

namespace brem_actions {

struct ExecutionRecord {
  std::string address;
  std::string name;        // the dispatcher's name for the action; may be empty
  std::string debug_text;  // empty when the payload did not decode
  std::optional<ActionError> error;
};

class ActionExecutor {
 public:
  // The registry must outlive the executor.
  explicit ActionExecutor(const ActionRegistry& registry, size_t log_capacity = 256);

  // Decodes with the registry and applies to `doc`. A failed apply keeps what
  // it wrote (no rollback); committing is the caller's.
  brem::Expected<void, ActionError> execute(const EncodedAction& action, docstore::Document& doc,
                                            std::string_view name = {});

  // The latest executions, oldest first; the oldest fall off past the capacity.
  const std::deque<ExecutionRecord>& log() const { return log_; }

 private:
  void record(ExecutionRecord r);

  const ActionRegistry& registry_;
  size_t capacity_;
  std::deque<ExecutionRecord> log_;
};

}  // namespace brem_actions
