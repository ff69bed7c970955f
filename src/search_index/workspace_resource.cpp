/*
 * Builds the workspace's resource from the Session and the document as they stand at the call. The
 * run action comes first and is present in every state, disabled while there is no connection. The
 * save action follows only when the editor holds more than blanks, and it is given the SQL read
 * here.
 */
#include "search_index/workspace_resource.hpp"

#include <string>

#include "actions/cobble_operation.hpp"
#include "brem/utf8.hpp"
#include "doc/editor_text.hpp"
#include "search_index/action_closures.hpp"

namespace cobble {

brem_actions::ActionResource workspace_resource(const Session& session,
                                                const docstore::Document& document) {
  using brem_actions::ActionSpec;
  brem_actions::ActionResource resource(std::string(kWorkspaceResourceId), "database.workspace",
                                        "Database");

  const ConnectionConfig* active = session.active_connection();
  // With no active connection the run action is still built, with an empty connection id.
  std::string connection_id = active ? active->id.to_string() : std::string();
  ActionSpec query = ActionSpec::text_input(
      "query", "Run SQL", brem_actions::TextInput{"value", "SQL query", "SELECT \xE2\x80\xA6"},
      run_sql_action(std::move(connection_id), std::string(kOperationAddress)), false);
  query.with_operation(1, std::string(kOperationAddress))
      .execution(brem_actions::ExecutionSetting::tracked(true))
      .destructive();
  if (!session.connected)
    query.disable("not_connected", "Open a saved connection before running SQL");
  resource.push(std::move(query));

  std::string sql = read_editor_sql(document);
  // Trimming serves this test only; the text handed to the save action keeps its surrounding
  // blanks.
  if (!brem::utf8::trim(sql).empty()) {
    ActionSpec save =
        ActionSpec::text_input("save_query", "Save current query",
                               brem_actions::TextInput{"value", "Query name", "Saved query"},
                               save_query_action(std::move(sql)), false);
    save.inline_input = true;
    resource.push(std::move(save));
  }
  return resource;
}

}  // namespace cobble
