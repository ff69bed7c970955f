/*
 * Builds the action specs a resource offers and turns a chosen one into an encoded action.
 * Operation and document specs carry JSON encoded at build time, so bad text fails there and not
 * at invoke; text-input specs hold a closure that encodes the typed text later. The chained
 * setters change the spec in place and return it, and a resource collects finished specs and looks
 * them up by id.
 */
#include "brem_actions/action_specs.hpp"

namespace brem_actions {
namespace {

// nlohmann's dump() throws on a string that is not valid UTF-8. Catching it here turns that into
// an Encode error, so building a spec reports the failure through its return value.
brem::Expected<EncodedAction, ActionError> encode_payload(const std::string& address,
                                                          const Json& payload) {
  try {
    return EncodedAction{address, payload.dump()};
  } catch (const Json::exception& e) {
    return brem::unexpected(ActionError::encode(address, e.what()));
  }
}

}  // namespace

std::optional<std::string> ActionArgs::text(std::string_view name) const {
  // The map's transparent comparator lets a string_view be looked up without building a string.
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

ActionArgs& ActionArgs::set(std::string name, std::string value) {
  // Setting a name twice keeps the later value.
  values.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

brem::Expected<ActionSpec, ActionError> ActionSpec::operation(std::string id, std::string label,
                                                              uint8_t execution_kind,
                                                              std::string address,
                                                              const Json& payload) {
  // Must run before address is moved into the spec below, because the encoded action takes its own
  // copy of it.
  auto encoded = encode_payload(address, payload);
  if (!encoded) return brem::unexpected(std::move(encoded).error());
  ActionSpec s;
  s.id = std::move(id);
  s.label = std::move(label);
  s.shape = ActionShape::Operation;
  s.execution_kind = execution_kind;
  s.address = std::move(address);
  s.payload = std::move(*encoded);
  // Immediate operations only change what the window shows: they lead.
  s.prominence = execution_kind == 2 ? 0 : 2;
  return s;
}

brem::Expected<ActionSpec, ActionError> ActionSpec::document(std::string id, std::string label,
                                                             std::string address,
                                                             const Json& payload) {
  auto encoded = encode_payload(address, payload);
  if (!encoded) return brem::unexpected(std::move(encoded).error());
  ActionSpec s;
  s.id = std::move(id);
  s.label = std::move(label);
  s.shape = ActionShape::Document;
  s.address = std::move(address);
  s.payload = std::move(*encoded);
  return s;
}

ActionSpec ActionSpec::text_input(std::string id, std::string label, TextInput input,
                                  TextClosure closure, bool multiline_input) {
  ActionSpec s;
  s.id = std::move(id);
  s.label = std::move(label);
  s.shape = ActionShape::TextInput;
  s.input = std::move(input);
  s.closure = std::move(closure);
  s.multiline_input = multiline_input;
  return s;
}

ActionSpec& ActionSpec::destructive() {
  is_destructive = true;
  return *this;
}

ActionSpec& ActionSpec::execution(ExecutionSetting setting) {
  execution_setting = setting;
  return *this;
}

ActionSpec& ActionSpec::disable(std::string reason, std::string message) {
  disabled = DisabledState{std::move(reason), std::move(message)};
  return *this;
}

// Only labels the spec: the shape stays TextInput, and invoke() returns the closure's answer
// without comparing its address to this one.
ActionSpec& ActionSpec::with_operation(uint8_t kind, std::string to) {
  execution_kind = kind;
  address = std::move(to);
  return *this;
}

brem::Expected<EncodedAction, ActionError> ActionSpec::invoke(const ActionArgs& args) const {
  // A fixed payload wins over a closure. It is returned as a copy, so the spec can be invoked
  // again.
  if (payload) return *payload;
  // Two checks: the shared pointer may be null, and the function it holds may be empty, which
  // would throw when called.
  if (closure && *closure) {
    // The fallback equals TextInput's default name, so arguments set under "value" also reach a
    // closure that has no input description.
    std::string name = input ? input->name : "value";
    return (*closure)(args.text(name).value_or(std::string()));
  }
  // The spec does not know which resource holds it, so the resource id in the error stays empty.
  return brem::unexpected(ActionError::not_found({}, id));
}

ActionResource::ActionResource(std::string id_, std::string kind_, std::string label_)
    : id(std::move(id_)), kind(std::move(kind_)), label(std::move(label_)) {}

ActionResource& ActionResource::push(ActionSpec spec) {
  actions.push_back(std::move(spec));
  return *this;
}

// With duplicate ids the first one pushed is found. The pointer leads into the actions vector, so
// a later push may invalidate it.
const ActionSpec* ActionResource::find(std::string_view action_id) const {
  for (const auto& a : actions)
    if (a.id == action_id) return &a;
  return nullptr;
}

brem::Expected<EncodedAction, ActionError> enforce_operation_type(EncodedAction action,
                                                                  std::string_view address) {
  if (action.address != address)
    return brem::unexpected(ActionError::wrong_address(std::string(address), action.address));
  return action;
}

}  // namespace brem_actions
