// The SQL editor's text: the text object "sql" inside the root map "editor".
#pragma once

#include <string>
#include <string_view>

#include "docstore/document.hpp"

namespace cobble {

inline constexpr std::string_view kEditorKey = "editor";
inline constexpr std::string_view kEditorSqlKey = "sql";

// The editor's text; empty when anything on the way is missing or of another kind.
std::string read_editor_sql(const docstore::Document& doc);

// The id of the editor's text object, creating "editor" and its "sql" (and
// replacing values of the wrong kind) when they are missing.
docstore::ObjId editor_sql_text(docstore::Document& doc);

// Replaces the editor's text through a diffed splice: equal text writes nothing.
void write_editor_sql(docstore::Document& doc, std::string_view text);

}  // namespace cobble
