// The two halves of a CSV export on the root widget: the start parks a copy
// of the current result and asks the file portal where to save it; the
// finish takes the portal's answer and writes the file on the window thread.
#include <filesystem>
#include <utility>
#include <variant>

#include "app/cobble_app.hpp"
#include "brem_ui/services/portal.hpp"
#include "csv_export/csv_file.hpp"

namespace cobble {

std::optional<std::string> CobbleApp::start_csv_export(const brem::Uuid& connection_id,
                                                       uint64_t result_generation) {
  const ConnectionConfig* active = session.active_connection();
  if (active == nullptr || active->id != connection_id ||
      result_generation != session.result_generation) {
    return "the query result is no longer current";
  }
  if (!session.result) return "there is no query result to export";
  if (!session.result->returns_rows)
    return "only row-returning query results can be exported as CSV";
  if (csv_pick) return "an export destination is already being selected";

  // The copy is what gets written, even when a newer result arrives while
  // the dialog is open.
  csv_export_result = *session.result;
  csv_pick = brem_ui::PickRequest::save("Export query results", "Export CSV", "query-results.csv")
                 .filter(brem_ui::FileFilter::create("CSV (comma-separated values)").glob("*.csv"))
                 .thread_name("cobble-export-csv")
                 .send();
  session.status = SessionStatus::working("Choose where to save the CSV\xE2\x80\xA6");
  return std::nullopt;
}

void CobbleApp::finish_csv_export() {
  if (!csv_pick) return;
  brem_ui::PickReceiver::Poll polled = csv_pick->try_recv();
  if (std::holds_alternative<brem_ui::PickReceiver::Empty>(polled)) return;

  csv_pick.reset();
  std::optional<QueryResult> parked = std::move(csv_export_result);
  csv_export_result.reset();

  auto* answer = std::get_if<brem_ui::PickAnswer>(&polled);
  if (answer == nullptr) {
    session.status = SessionStatus::error("CSV save dialog closed unexpectedly");
  } else if (std::holds_alternative<brem_ui::PickCancelled>(*answer)) {
    session.status = SessionStatus::ready();
  } else if (auto* failed = std::get_if<brem_ui::PickFailed>(answer)) {
    session.status = SessionStatus::error("Couldn't open the save dialog: " + failed->message);
  } else if (parked) {
    session.status = export_result_csv(*parked, std::get<std::filesystem::path>(*answer));
  }
}

}  // namespace cobble
