/*
 * Locates the two root lists and turns their map entries into ConnectionConfig and SavedQuery
 * records, field by field through the typed readers. Entries that are not maps or are marked
 * removed are skipped in both lists. The two differ over a missing or malformed id: a connection
 * gets a substitute from FreshConnectionIds, while a saved query is dropped.
 */
#include "doc/shared_doc.hpp"

#include "doc/doc_values.hpp"

namespace cobble {
namespace {

std::optional<docstore::ObjId> root_list(const docstore::Document& doc, std::string_view key) {
  auto got = doc.get(docstore::ROOT, key);
  if (!got || !*got || (*got)->obj_type() != docstore::ObjType::List) return std::nullopt;
  return (*got)->object()->id;
}

// The element at `index` when it reads as a map.
std::optional<docstore::ObjId> entry_map(const docstore::Document& doc, const docstore::ObjId& list,
                                         size_t index) {
  auto got = doc.get(list, index);
  if (!got || !*got || (*got)->obj_type() != docstore::ObjType::Map) return std::nullopt;
  return (*got)->object()->id;
}

std::optional<brem::Uuid> stored_id(const docstore::Document& doc, const docstore::ObjId& entry) {
  auto text = get_string(doc, entry, "id");
  if (!text) return std::nullopt;
  return brem::Uuid::parse(*text);
}

// A port the connection can use: anything outside 0-65535 reads as 0 (the
// engine's default), never as a port nobody configured.
uint16_t stored_port(const docstore::Document& doc, const docstore::ObjId& entry) {
  auto s = get_scalar(doc, entry, "port");
  if (!s) return 0;
  // The range is tested before the cast, which would otherwise wrap 65537 to port 1. So 5432 stays
  // 5432, while 70000 and -1 both give 0. The unsigned form is tried only when the value does not
  // read as a signed integer.
  if (auto i = s->as_i64()) return *i >= 0 && *i <= 65535 ? static_cast<uint16_t>(*i) : 0;
  if (auto u = s->as_u64()) return *u <= 65535 ? static_cast<uint16_t>(*u) : 0;
  return 0;
}

}  // namespace

std::optional<docstore::ObjId> connections_list_obj(const docstore::Document& doc) {
  return root_list(doc, kConnectionsKey);
}

std::optional<docstore::ObjId> saved_queries_list_obj(const docstore::Document& doc) {
  return root_list(doc, kSavedQueriesKey);
}

// The result is a position in the raw list, so elements that are not maps still count: in a list
// of a number followed by a map with id "a", searching for "a" gives 1. The "removed" mark is not
// looked at, so a removed entry can be found too.
std::optional<size_t> find_entry_by_id(const docstore::Document& doc, const docstore::ObjId& list,
                                       std::string_view id) {
  size_t n = doc.length(list);
  for (size_t i = 0; i < n; ++i) {
    auto entry = entry_map(doc, list, i);
    if (!entry) continue;
    auto text = get_string(doc, *entry, "id");
    if (text && *text == id) return i;
  }
  return std::nullopt;
}

brem::Uuid FreshConnectionIds::id_for(const docstore::ObjId& entry) {
  // try_emplace leaves an existing id untouched; a random one is generated only for an entry seen
  // for the first time.
  auto [it, added] = ids_.try_emplace(entry);
  if (added) it->second = brem::Uuid::new_v4();
  return it->second;
}

// An entry that is only marked removed is still a map, so it keeps its id and has the same one if
// the mark is cleared later.
void FreshConnectionIds::forget_gone(const docstore::Document& doc) {
  std::erase_if(
      ids_, [&](const auto& kv) { return doc.object_type(kv.first) != docstore::ObjType::Map; });
}

std::vector<ConnectionConfig> read_connections(const docstore::Document& doc,
                                               FreshConnectionIds& fresh_ids) {
  std::vector<ConnectionConfig> out;
  if (auto list = connections_list_obj(doc)) {
    size_t n = doc.length(*list);
    for (size_t i = 0; i < n; ++i) {
      auto entry = entry_map(doc, *list, i);
      // Comparing the optional with true makes a missing or non-boolean "removed" count as not
      // removed.
      if (!entry || get_bool(doc, *entry, "removed") == true) continue;
      ConnectionConfig c;
      auto id = stored_id(doc, *entry);
      c.id = id ? *id : fresh_ids.id_for(*entry);
      c.name = get_string(doc, *entry, "name").value_or("");
      c.engine = engine_from_key(get_string(doc, *entry, "engine").value_or(""));
      c.host = get_string(doc, *entry, "host").value_or("");
      c.port = stored_port(doc, *entry);
      c.database = get_string(doc, *entry, "database").value_or("");
      c.user = get_string(doc, *entry, "user").value_or("");
      c.file_path = get_string(doc, *entry, "file_path").value_or("");
      c.is_sample = get_bool(doc, *entry, "is_sample") == true;
      out.push_back(std::move(c));
    }
  }
  // Runs after the loop and also when the list is missing, so ids of vanished entries do not pile
  // up over repeated reads.
  fresh_ids.forget_gone(doc);
  return out;
}

std::optional<SavedQuery> read_saved_query(const docstore::Document& doc,
                                           const docstore::ObjId& list, size_t index) {
  auto entry = entry_map(doc, list, index);
  if (!entry || get_bool(doc, *entry, "removed") == true) return std::nullopt;
  auto id = stored_id(doc, *entry);
  if (!id) return std::nullopt;
  return SavedQuery{*id, get_string(doc, *entry, "name").value_or(""),
                    get_string(doc, *entry, "sql").value_or("")};
}

// Skipped entries leave no gap, so a position in the result is not a list index; find_entry_by_id
// gives that one.
std::vector<SavedQuery> read_saved_queries(const docstore::Document& doc) {
  std::vector<SavedQuery> out;
  auto list = saved_queries_list_obj(doc);
  if (!list) return out;
  size_t n = doc.length(*list);
  for (size_t i = 0; i < n; ++i)
    if (auto q = read_saved_query(doc, *list, i)) out.push_back(std::move(*q));
  return out;
}

}  // namespace cobble
