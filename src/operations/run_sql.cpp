// Running the editor's SQL: the gate, then the executor's RunQuery.
#include "app/cobble_app.hpp"
#include "operations/sql_gate.hpp"

namespace cobble {

void CobbleApp::request_run() {
  std::string sql = editor.code.text();
  if (needs_confirmation(sql)) {
    // Parked exactly as typed; the confirmation releases it unchanged.
    pending_confirmation = std::move(sql);
    // The dialog is painted over the divider, whose keys must not go on
    // resizing what the user no longer sees; the dialog has the focus.
    divider.focused = false;
    return;
  }
  run_sql(std::move(sql));
}

void CobbleApp::run_sql(std::string sql) {
  const ConnectionConfig* active = session.active_connection();
  if (active == nullptr) {
    session.status = SessionStatus::error("Connect to a database before running SQL");
    return;
  }
  CobbleOperation run = CobbleOperation::RunQuery{active->id.to_string(), std::move(sql)};
  if (auto failure = perform_operation(std::move(run))) {
    session.status = SessionStatus::error(std::move(*failure));
  }
}

}  // namespace cobble
