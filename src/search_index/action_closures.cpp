/*
 * Packs text typed by the user into encoded operations and document actions. Each builder puts its
 * arguments into a lambda's captures, and the encoding waits until the closure is called with the
 * text.
 */
#include "search_index/action_closures.hpp"

#include "actions/cobble_operation.hpp"
#include "actions/db_action.hpp"
#include "brem/fatal.hpp"

namespace cobble {

brem_actions::TextClosure run_sql_action(std::string connection_id, std::string address) {
  return brem_actions::make_text_closure(
      [connection_id = std::move(connection_id),
       address = std::move(address)](const std::string& sql)
          -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
        brem_actions::EncodedAction encoded;
        // Texts are written repaired, so this cannot fail; the guard stays
        // for any other surprise of the JSON library.
        try {
          // The connection id is copied, not moved, because the same closure may be called more
          // than once.
          encoded = CobbleOperation(CobbleOperation::RunQuery{connection_id, sql}).encode();
        } catch (...) {
          brem::fatal("database operation payload is serializable");
        }
        return brem_actions::enforce_operation_type(std::move(encoded), address);
      });
}

brem_actions::TextClosure save_query_action(std::string sql) {
  return brem_actions::make_text_closure(
      [sql = std::move(sql)](const std::string& name)
          -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
        // The id is drawn inside the lambda, so two calls of one closure save two queries. Drawn
        // outside, both calls would carry one id.
        return DbAction::save_query(brem::Uuid::new_v4(), name, sql).encode();
      });
}

brem_actions::TextClosure rename_connection_action(brem::Uuid id) {
  return brem_actions::make_text_closure(
      [id](const std::string& name)
          -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
        return DbAction::rename_connection(id, name).encode();
      });
}

}  // namespace cobble
