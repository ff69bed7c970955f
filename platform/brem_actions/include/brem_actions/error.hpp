// What can go wrong between an encoded action and the document.
#pragma once

#include <optional>
#include <string>

#include "docstore/error.hpp"

namespace brem_actions {

struct ActionError {
  enum class Kind : uint8_t {
    Decode,  // the payload is not an action of its address: type_id = address, source = reader's
             // error
    UnknownAddress,  // no decoder for the address: type_id = address
    Apply,   // the document refused a write: type_id = address, source and doc_error = its error
    Encode,  // a payload could not be written as JSON: type_id = address, source = why
    WrongAddress,  // an action for another address: type_id = expected, source = actual
    Disabled,      // the action is disabled: type_id = reason id, source = message
    NotFound,      // no such resource or action: type_id = resource id, source = action id
  };

  Kind kind = Kind::Decode;
  std::string type_id;
  std::string source;
  std::optional<docstore::DocError> doc_error;

  static ActionError decode(std::string type_id, std::string source);
  static ActionError unknown_address(std::string address);
  static ActionError apply(std::string address, docstore::DocError error);
  static ActionError encode(std::string address, std::string source);
  static ActionError wrong_address(std::string expected, std::string actual);
  static ActionError disabled(std::string reason, std::string message);
  static ActionError not_found(std::string resource_id, std::string action_id);

  // One line for a person.
  std::string to_string() const;

  bool operator==(const ActionError&) const = default;
};

}  // namespace brem_actions
