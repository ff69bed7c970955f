// How a resource describes its actions to the toolkit: ActionSpec and
// ActionResource, with the arguments an invocation carries.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/error.hpp"

namespace brem_actions {

// Named texts handed to an invoked action.
struct ActionArgs {
  std::map<std::string, std::string, std::less<>> values;

  std::optional<std::string> text(std::string_view name) const;
  ActionArgs& set(std::string name, std::string value);
};

// The one text an action asks for before it runs.
struct TextInput {
  std::string name = "value";
  std::string label;
  std::string placeholder;
};

struct DisabledState {
  std::string reason;   // a stable id, e.g. "not_connected"
  std::string message;  // shown to the user
};

// How the toolkit runs an operation action.
struct ExecutionSetting {
  enum class Kind : uint8_t { Immediate, Tracked };
  Kind kind = Kind::Immediate;
  bool cancellable = false;  // tracked: the toolkit offers a cancel control

  static ExecutionSetting immediate() { return {}; }
  static ExecutionSetting tracked(bool cancellable) { return {Kind::Tracked, cancellable}; }
  bool operator==(const ExecutionSetting&) const = default;
};

// Turns the typed text into an encoded action. Shared and callable from any
// thread: it must read only what it captured.
using TextClosure = std::shared_ptr<
    const std::function<brem::Expected<EncodedAction, ActionError>(const std::string&)>>;

template <class F>
TextClosure make_text_closure(F f) {
  return std::make_shared<
      const std::function<brem::Expected<EncodedAction, ActionError>(const std::string&)>>(
      std::move(f));
}

enum class ActionShape : uint8_t { Operation, Document, TextInput };

struct ActionSpec {
  std::string id;
  std::string label;
  ActionShape shape = ActionShape::Document;

  // Operations: 1 runs tracked, 2 runs at once; 0 for document actions.
  uint8_t execution_kind = 0;
  // Where the encoded action goes ("cobble.operation", "cobble.action"); a
  // text-input action learns it from with_operation() or from its closure.
  std::string address;
  // Operation and document actions: encoded when the ActionSpec is built.
  std::optional<EncodedAction> payload;
  // Text-input actions.
  std::optional<TextInput> input;
  TextClosure closure;
  bool multiline_input = false;

  bool is_destructive = false;  // the toolkit confirms before running it
  std::optional<DisabledState> disabled;
  std::optional<ExecutionSetting> execution_setting;
  uint8_t prominence = 2;     // 0 primary, 2 secondary
  bool inline_input = false;  // collect the text in the search or palette field itself

  // Fails with Encode when the payload holds text that is not UTF-8.
  static brem::Expected<ActionSpec, ActionError> operation(std::string id, std::string label,
                                                           uint8_t execution_kind,
                                                           std::string address,
                                                           const Json& payload);
  static brem::Expected<ActionSpec, ActionError> document(std::string id, std::string label,
                                                          std::string address, const Json& payload);
  static ActionSpec text_input(std::string id, std::string label, TextInput input,
                               TextClosure closure, bool multiline_input);

  ActionSpec& destructive();
  ActionSpec& execution(ExecutionSetting setting);
  ActionSpec& disable(std::string reason, std::string message);
  // A text-input action whose closure yields an operation for `address`.
  ActionSpec& with_operation(uint8_t execution_kind, std::string address);

  // The encoded action to deliver: the fixed payload, or the closure's answer
  // for the argument named after the input (the empty text when missing).
  // Whether a disabled action may run is the caller's decision.
  brem::Expected<EncodedAction, ActionError> invoke(const ActionArgs& args) const;
};

struct ActionResource {
  std::string id;
  std::string kind;  // "<namespace>.<word>", e.g. "database.workspace"
  std::string label;
  std::vector<ActionSpec> actions;

  ActionResource() = default;
  ActionResource(std::string id, std::string kind, std::string label);

  ActionResource& push(ActionSpec spec);
  const ActionSpec* find(std::string_view action_id) const;
};

// Passes the action through when it is for `address`; WrongAddress otherwise.
brem::Expected<EncodedAction, ActionError> enforce_operation_type(EncodedAction action,
                                                                  std::string_view address);

}  // namespace brem_actions
