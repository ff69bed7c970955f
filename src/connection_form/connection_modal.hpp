// The new-connection form: closed, or open with the engine being filled in.
// It lives as long as the window; a saved form hands its record back to the
// root widget, which adds the connection.
#pragma once

#include "records/records.hpp"

namespace cobble {

struct ConnectionModal {
  bool is_open = false;
  EngineKind engine = EngineKind::Postgres;

  // Opens the form afresh: whatever engine was chosen last time is forgotten.
  void open();
};

}  // namespace cobble
