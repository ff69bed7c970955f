// The document loader over arbitrary bytes: no crash; a document that loads
// saves to a text that loads to the same document, survives the readers, the
// applier and an editor write, and still saves and loads after them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actions/db_action.hpp"
#include "doc/editor_text.hpp"
#include "doc/shared_doc.hpp"
#include "docstore/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = docstore::Document::load(text);
  if (!doc) return 0;
  std::string saved = doc->save();
  auto again = docstore::Document::load(saved);
  if (!again || again->save() != saved) std::abort();
  (void)doc->to_json().dump();

  cobble::FreshConnectionIds fresh;
  auto connections = cobble::read_connections(*doc, fresh);
  (void)cobble::read_saved_queries(*doc);
  std::string sql = cobble::read_editor_sql(*doc);

  const char* id = "3f1c0e6e-7d62-4a51-9a0b-8f6f2c1d9e20";
  (void)cobble::DbAction(cobble::DbAction::AddConnection{id, "n", "sqlite", "", 1, "", "", ""})
      .apply(*doc);
  (void)cobble::DbAction(cobble::DbAction::RenameConnection{id, "m"}).apply(*doc);
  (void)cobble::DbAction(cobble::DbAction::SaveQuery{id, "q", sql}).apply(*doc);
  (void)cobble::DbAction(cobble::DbAction::RemoveQuery{id}).apply(*doc);
  cobble::write_editor_sql(*doc, sql + "x");
  if (cobble::read_editor_sql(*doc) != sql + "x") std::abort();
  (void)doc->commit();
  (void)cobble::read_connections(*doc, fresh);

  std::string after = doc->save();
  auto reloaded = docstore::Document::load(after);
  if (!reloaded || reloaded->save() != after) std::abort();
  return 0;
}
