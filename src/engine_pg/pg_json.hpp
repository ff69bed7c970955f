// JSON as a cell shows it: compact, token by token. Numbers are copied exactly
// as received (a reader going through doubles would change 1e400 or long
// decimals); strings are decoded and written again with the writer's escapes.
#pragma once

#include <string>
#include <string_view>

#include "brem/expected.hpp"

namespace cobble {

// Appends the compact form of `json` to `out`, or fails when it is not JSON
// (`out` then holds a partial text).
brem::Expected<void, std::string> append_minified_json(std::string& out, std::string_view json);

// Appends `text` (valid UTF-8) as a JSON string literal: \" \\ \b \f \n \r \t,
// \u00xx for the other characters below U+0020, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

// The binary forms: json is UTF-8 text, jsonb a version byte 1 and the text.
brem::Expected<std::string, std::string> pg_json_text(std::string_view raw);
brem::Expected<std::string, std::string> pg_jsonb_text(std::string_view raw);

}  // namespace cobble
