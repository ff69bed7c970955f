/*
 * Finds, creates and rewrites the editor's text object by walking two levels down from the root, a
 * map and then a text. Reading stops at the first level that is missing and gives an empty string.
 * Writing goes through editor_sql_text, which creates the missing levels or ends in brem::fatal,
 * so the splice gets the id of a text object.
 */
#include "doc/editor_text.hpp"

#include "brem/fatal.hpp"
#include "docstore/text_diff.hpp"

namespace cobble {
namespace {

std::optional<docstore::ObjId> child(const docstore::Document& doc, const docstore::ObjId& map,
                                     std::string_view key, docstore::ObjType type) {
  auto got = doc.get(map, key);
  // Another object type counts as missing: a list under "sql" reads as empty text, and the next
  // write puts a text object there.
  if (!got || !*got || (*got)->obj_type() != type) return std::nullopt;
  return (*got)->object()->id;
}

}  // namespace

std::string read_editor_sql(const docstore::Document& doc) {
  auto editor = child(doc, docstore::ROOT, kEditorKey, docstore::ObjType::Map);
  if (!editor) return {};
  auto sql = child(doc, *editor, kEditorSqlKey, docstore::ObjType::Text);
  if (!sql) return {};
  return doc.text(*sql).value_or(std::string());
}

docstore::ObjId editor_sql_text(docstore::Document& doc) {
  auto editor = child(doc, docstore::ROOT, kEditorKey, docstore::ObjType::Map);
  if (!editor) {
    auto created = doc.put_object(docstore::ROOT, kEditorKey, docstore::ObjType::Map);
    if (!created) brem::fatal("put_object editor on root never fails", created.error().message);
    editor = *created;
  }
  // An existing text is returned as it is, so repeated calls keep working on the same object.
  if (auto sql = child(doc, *editor, kEditorSqlKey, docstore::ObjType::Text)) return *sql;
  auto created = doc.put_object(*editor, kEditorSqlKey, docstore::ObjType::Text);
  if (!created) brem::fatal("put_object sql text never fails", created.error().message);
  return *created;
}

void write_editor_sql(docstore::Document& doc, std::string_view text) {
  // A failed splice leaves the old text; there is nobody to tell.
  (void)docstore::splice_text_diffed(doc, editor_sql_text(doc), text);
}

}  // namespace cobble
