// The action framework's types that the widget protocol and the launcher name.
#pragma once

#include "brem_actions/action.hpp"
#include "brem_actions/action_specs.hpp"
#include "brem_actions/executor.hpp"
#include "brem_actions/operation.hpp"
#include "brem_actions/registry.hpp"
