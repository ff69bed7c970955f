// An action a widget hands to the toolkit to run through the action
// registry and executor on the shared document.
#pragma once

#include <string>

#include "brem_actions/action.hpp"
#include "brem_ui/core/context.hpp"

namespace brem_ui {

struct ResourceType {
  std::string type_id;  // reverse-domain
  std::string label;
};

struct PendingRequest {
  brem_actions::EncodedAction action;
  std::string name;  // human-readable, for the toolkit's record of what ran
  ResourceType resource_type;
  ActionContext context;
};

}  // namespace brem_ui
