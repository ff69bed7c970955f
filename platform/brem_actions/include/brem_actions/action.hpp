// Actions: changes to the shared document that travel as an address and a JSON
// payload, and the interface a decoded action implements.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brem/expected.hpp"
#include "docstore/document.hpp"
#include "docstore/error.hpp"

namespace brem_actions {

// JSON values that keep their members in the order they were written.
using Json = nlohmann::ordered_json;

// An action on its way: the type address that selects its decoder (such as
// "cobble.action") and its JSON text.
struct EncodedAction {
  std::string address;
  std::string payload;
  bool operator==(const EncodedAction&) const = default;
};

// One action of one resource, as a search result or palette entry links to it.
struct ActionAddress {
  std::string resource_id;
  std::string action_id;

  // The link text: "brem-action:" + resource id + "/" + action id, each
  // percent-encoded so that any text (slashes, NUL, spaces) survives.
  std::string encode() const;
  // The inverse of encode(); nullopt for any other text.
  static std::optional<ActionAddress> decode(std::string_view link);

  bool operator==(const ActionAddress&) const = default;
};

// A decoded action.
class Action {
 public:
  virtual ~Action() = default;
  // The action as a developer reads it in a log.
  virtual std::string debug_text() const = 0;
  // Writes into the document's open transaction. A failure part-way leaves
  // what was written before it: nothing is rolled back.
  virtual brem::Expected<void, docstore::DocError> apply(docstore::Document& doc) const = 0;
  // True for an action that must not travel to collaborators.
  virtual bool is_local_only() const = 0;
};

// The spelling under which the toolkit's callers name these types.
namespace action {
using ::brem_actions::Action;
using ::brem_actions::ActionAddress;
using ::brem_actions::EncodedAction;
}  // namespace action

}  // namespace brem_actions
