// DbAction::apply: the one writer of the saved connections and saved queries.
// Records are never deleted or moved: removal sets "removed", a repeated add
// only clears it, new records are appended, and updates write a value only
// when it differs, so re-applying an action leaves the heads alone.
#include "actions/db_action.hpp"
#include "doc/doc_values.hpp"
#include "doc/shared_doc.hpp"

namespace cobble {
namespace {

using docstore::DocError;
using docstore::Document;
using docstore::ObjId;
using docstore::ObjType;
using docstore::Scalar;
using Result = brem::Expected<void, DocError>;

// The list under `key`, created (replacing whatever was there) when absent.
brem::Expected<ObjId, DocError> list_for_append(Document& doc, std::string_view key,
                                                std::optional<ObjId> existing) {
  if (existing) return *existing;
  return doc.put_object(docstore::ROOT, key, ObjType::List);
}

// The entry with `id` when the list exists, has it, and it reads as a map.
std::optional<ObjId> existing_entry(const Document& doc, std::optional<ObjId> list,
                                    std::string_view id) {
  if (!list) return std::nullopt;
  auto index = find_entry_by_id(doc, *list, id);
  if (!index) return std::nullopt;
  auto got = doc.get(*list, *index);
  if (!got || !*got || (*got)->obj_type() != ObjType::Map) return std::nullopt;
  return (*got)->object()->id;
}

// Writes the pairs into a new map appended to the list; the first failure ends it.
Result append_entry(Document& doc, const ObjId& list,
                    std::initializer_list<std::pair<std::string_view, Scalar>> values) {
  auto entry = doc.insert_object(list, doc.length(list), ObjType::Map);
  if (!entry) return brem::unexpected(entry.error());
  for (const auto& [key, value] : values) {
    auto put = doc.put(*entry, key, value);
    if (!put) return put;
  }
  return {};
}

Result apply_one(Document& doc, const DbAction::AddConnection& a) {
  auto list = list_for_append(doc, kConnectionsKey, connections_list_obj(doc));
  if (!list) return brem::unexpected(list.error());
  if (auto entry = existing_entry(doc, *list, a.id)) {
    // Present: bring it back with the values it had; nothing else changes.
    put_bool_if_changed(doc, *entry, "removed", false);
    return {};
  }
  return append_entry(doc, *list,
                      {{"id", Scalar::str(a.id)},
                       {"name", Scalar::str(a.name)},
                       {"engine", Scalar::str(a.engine)},
                       {"host", Scalar::str(a.host)},
                       {"port", Scalar::i64(static_cast<int64_t>(a.port))},
                       {"database", Scalar::str(a.database)},
                       {"user", Scalar::str(a.user)},
                       {"file_path", Scalar::str(a.file_path)},
                       {"removed", Scalar::boolean(false)}});
}

Result apply_one(Document& doc, const DbAction::RemoveConnection& a) {
  if (auto entry = existing_entry(doc, connections_list_obj(doc), a.id))
    put_bool_if_changed(doc, *entry, "removed", true);
  return {};
}

Result apply_one(Document& doc, const DbAction::RenameConnection& a) {
  // A removed entry is renamed but stays removed.
  if (auto entry = existing_entry(doc, connections_list_obj(doc), a.id))
    put_str_if_changed(doc, *entry, "name", a.name);
  return {};
}

Result apply_one(Document& doc, const DbAction::SaveQuery& a) {
  auto list = list_for_append(doc, kSavedQueriesKey, saved_queries_list_obj(doc));
  if (!list) return brem::unexpected(list.error());
  if (auto entry = existing_entry(doc, *list, a.id)) {
    put_bool_if_changed(doc, *entry, "removed", false);
    put_str_if_changed(doc, *entry, "name", a.name);
    put_str_if_changed(doc, *entry, "sql", a.sql);
    return {};
  }
  // Not there yet: a new entry.
  return append_entry(doc, *list,
                      {{"id", Scalar::str(a.id)},
                       {"name", Scalar::str(a.name)},
                       {"sql", Scalar::str(a.sql)},
                       {"removed", Scalar::boolean(false)}});
}

Result apply_one(Document& doc, const DbAction::RemoveQuery& a) {
  if (auto entry = existing_entry(doc, saved_queries_list_obj(doc), a.id))
    put_bool_if_changed(doc, *entry, "removed", true);
  return {};
}

}  // namespace

brem::Expected<void, DocError> DbAction::apply(Document& doc) const {
  return std::visit([&](const auto& a) { return apply_one(doc, a); }, value);
}

}  // namespace cobble
