// The one-line summary of the connection and the Session's status that the
// status bubble shows and the accessibility tree reads.
#pragma once

#include <string>

#include "session/session.hpp"

namespace cobble {

// "SQLite  ·  Sample · chinook  ·  7 tables  ·  ready", or "No connection  ·  …".
std::string status_line(const Session& session);

// The status above the query result, whole: "Ready", the working or info
// text, or for an error its text, behind "Query failed — previous result
// remains visible: " while a result is shown. The painter sets "✕ " before
// an error; the line says only "error", so this is where it can be read.
std::string results_status_text(const Session& session);

}  // namespace cobble
