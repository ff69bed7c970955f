// The workspaces the start modes open, and the overrides they apply.
#include "app/cobble_app.hpp"
#include "main/launch.hpp"

namespace cobble {

std::unique_ptr<CobbleApp> CobbleApp::new_empty() {
  return std::make_unique<CobbleApp>(Session::create(), false);
}

std::unique_ptr<CobbleApp> CobbleApp::new_demo() {
  // The sample connected and the default query run, each waited for, then
  // the two server profiles listed.
  Session session = Session::demo();

  if (auto table = environment_text("COBBLE_TABLE")) session.select_table_named(*table);
  if (auto tab = environment_text("COBBLE_TAB")) {
    if (*tab == "data") {
      session.tab = WorkspaceTab::Data;
      session.browse_selected();
    } else if (*tab == "structure") {
      session.tab = WorkspaceTab::Structure;
    } else {
      session.tab = WorkspaceTab::Query;
    }
  }
  // The first frame shows the connected sample, the result and any page.
  session.wait_replies();

  auto app = std::make_unique<CobbleApp>(std::move(session), true);
  if (environment_text("COBBLE_MODAL")) app->connection_form.open();
  if (environment_text("COBBLE_ERROR")) {
    app->session.status =
        SessionStatus::error("Connection refused \xE2\x80\x94 retry when the server is reachable");
  }
  if (environment_text("COBBLE_CONFIRM")) app->pending_confirmation = "DELETE FROM tracks";
  return app;
}

void CobbleApp::poke_status_bubble() {
  status_bubble_forced = true;
  status_bubble.poke(brem_ui::time::now());
}

void CobbleApp::show_demo_confirmation() {
  pending_confirmation = "DROP TABLE albums;";
}

}  // namespace cobble
