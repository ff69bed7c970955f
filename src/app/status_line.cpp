/*
 * Builds two texts from a Session without changing it or keeping state between calls: a short
 * joined line, and a fuller one that carries the status message itself.
 */
#include "app/status_line.hpp"

namespace cobble {
namespace {

// A middle dot in UTF-8 with two spaces on either side.
constexpr std::string_view kSeparator = "  \xC2\xB7  ";

}  // namespace

std::string status_line(const Session& session) {
  std::string line;
  if (const ConnectionConfig* a = session.active_connection()) {
    line += a->engine.display_name();
    line += kSeparator;
    line += a->name;
    line += kSeparator;
    // Never made singular: one relation reads "1 tables".
    line += std::to_string(session.table_count());
    line += " tables";
  } else {
    line += "No connection";
  }
  // Added after both branches, so the status is set off the same way with or without a connection.
  line += kSeparator;
  switch (session.status.kind) {
    case SessionStatus::Ready:
      line += "ready";
      break;
    case SessionStatus::Working:
      line += "working\xE2\x80\xA6";
      break;
    case SessionStatus::Info:
      line += session.status.text;
      break;
    case SessionStatus::Error:
      line += "error";
      break;
  }
  return line;
}

std::string results_status_text(const Session& session) {
  switch (session.status.kind) {
    case SessionStatus::Ready:
      return "Ready";
    case SessionStatus::Working:
    case SessionStatus::Info:
      return session.status.text;
    case SessionStatus::Error:
      break;
  }
  // Only an error gets here, the other kinds having returned above; without a result there is
  // nothing to call previous, so its text stands alone.
  if (!session.result) return session.status.text;
  return "Query failed \xE2\x80\x94 previous result remains visible: " + session.status.text;
}

}  // namespace cobble
