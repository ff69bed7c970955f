/*
 * Builds the error values for actions and turns them into text. The factories all fill the same
 * four slots: a kind, two strings and an optional document error. What the two strings mean
 * depends on the kind, so to_string() has to read them the way the matching factory stored them,
 * and a change on one side needs the same change on the other.
 */
#include "brem_actions/error.hpp"

namespace brem_actions {

ActionError ActionError::decode(std::string type_id, std::string source) {
  return {Kind::Decode, std::move(type_id), std::move(source), std::nullopt};
}
ActionError ActionError::unknown_address(std::string address) {
  return {Kind::UnknownAddress, std::move(address), {}, std::nullopt};
}
ActionError ActionError::apply(std::string address, docstore::DocError error) {
  // Copied before `error` is moved into the last slot, so the text ends up both in `source` and
  // inside the kept DocError.
  std::string text = error.message;
  return {Kind::Apply, std::move(address), std::move(text), std::move(error)};
}
ActionError ActionError::encode(std::string address, std::string source) {
  return {Kind::Encode, std::move(address), std::move(source), std::nullopt};
}
ActionError ActionError::wrong_address(std::string expected, std::string actual) {
  return {Kind::WrongAddress, std::move(expected), std::move(actual), std::nullopt};
}
ActionError ActionError::disabled(std::string reason, std::string message) {
  return {Kind::Disabled, std::move(reason), std::move(message), std::nullopt};
}
ActionError ActionError::not_found(std::string resource_id, std::string action_id) {
  return {Kind::NotFound, std::move(resource_id), std::move(action_id), std::nullopt};
}

std::string ActionError::to_string() const {
  auto q = [](const std::string& s) { return "`" + s + "`"; };
  switch (kind) {
    case Kind::Decode:
      return "failed to decode action " + q(type_id) + ": " + source;
    case Kind::UnknownAddress:
      return "no decoder is registered for action " + q(type_id);
    case Kind::Apply:
      return "action " + q(type_id) + " failed: " + source;
    case Kind::Encode:
      return "failed to encode action " + q(type_id) + ": " + source;
    case Kind::WrongAddress:
      return "expected an action for " + q(type_id) + ", got one for " + q(source);
    case Kind::Disabled:
      // For this kind type_id holds the reason, which shows only when there is no message: reason
      // "busy" with an empty message gives "the action is disabled (busy)".
      return source.empty() ? "the action is disabled (" + type_id + ")" : source;
    case Kind::NotFound:
      return "no action " + q(source) + " on resource " + q(type_id);
  }
  // Reached only when no case above matches `kind`.
  return source;
}

}  // namespace brem_actions
