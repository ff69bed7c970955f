// The closures of the text-input actions: each turns the text the user typed
// into an encoded action, from nothing but what it captured when its action
// was built. Shared and callable from any thread.
#pragma once

#include <string>

#include "brem/uuid.hpp"
#include "brem_actions/action_specs.hpp"

namespace cobble {

// RunQuery {connection_id, the typed SQL unchanged} for `address`, passed
// through the toolkit's check that it is an operation for that address.
brem_actions::TextClosure run_sql_action(std::string connection_id, std::string address);

// SaveQuery {a new random id on every call, the typed name, `sql`}.
brem_actions::TextClosure save_query_action(std::string sql);

// RenameConnection {id, the typed name}.
brem_actions::TextClosure rename_connection_action(brem::Uuid id);

}  // namespace cobble
