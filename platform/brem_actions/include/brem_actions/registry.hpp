// One decoder per action address.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/error.hpp"

namespace brem_actions {

// Turns a payload into an action, or fails with ActionError::decode.
using Decoder =
    std::function<brem::Expected<std::unique_ptr<Action>, ActionError>(std::string_view payload)>;

class ActionRegistry {
 public:
  // A second registration for the same address replaces the first.
  void register_decoder(std::string address, Decoder decoder);
  bool contains(std::string_view address) const;
  // UnknownAddress when nothing is registered for the action's address.
  brem::Expected<std::unique_ptr<Action>, ActionError> decode(const EncodedAction& action) const;

 private:
  std::map<std::string, Decoder, std::less<>> decoders_;
};

}  // namespace brem_actions
