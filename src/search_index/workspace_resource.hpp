// The workspace's own action resource: running SQL on the active connection
// and saving the editor's text as a saved query, through the toolkit's
// action system. Built anew on every request from the state of that moment.
#pragma once

#include <string_view>

#include "brem_actions/action_specs.hpp"
#include "docstore/document.hpp"
#include "session/session.hpp"

namespace cobble {

inline constexpr std::string_view kWorkspaceResourceId = "database";

// "database" / "database.workspace" / "Database": "query", disabled while
// the Session is not connected, and "save_query" while the editor's text is
// not blank.
brem_actions::ActionResource workspace_resource(const Session& session,
                                                const docstore::Document& document);

}  // namespace cobble
