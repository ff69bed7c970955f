// The one-line summary of the connection and the Session's status that the
// status bubble shows and the accessibility tree reads.
#pragma once

#include <string>

#include "session/session.hpp"

namespace cobble {

// "SQLite  ·  Sample · chinook  ·  7 tables  ·  ready", or "No connection  ·  …".
std::string status_line(const Session& session);

}  // namespace cobble
