// Reading the saved form's JSON. A general JSON parser keeps two growing
// copies of the string it is reading besides the finished one; this one
// measures each string first and writes it once, so loading a document
// with a text of megabytes holds the file and the text, not four times the
// text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brem/expected.hpp"

namespace docstore {

// Strict JSON (RFC 8259) of valid UTF-8, as a tree; a leading byte-order
// mark is skipped. Integers that fit are kept as signed (negative) or
// unsigned ones, others as floating point, as nlohmann's parser does. Fails
// with a description of what is wrong and where.
brem::Expected<nlohmann::json, std::string> read_json(std::string_view text);

// The same reading without building the tree: fails exactly where read_json
// fails, with the same description.
brem::Expected<void, std::string> check_json(std::string_view text);

}  // namespace docstore
