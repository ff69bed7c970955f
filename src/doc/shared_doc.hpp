// The shared document's lists of saved connections and saved queries, and the
// readers that turn them into records. Readers never fail and never write:
// a malformed entry is skipped, a missing value reads as empty, 0 or false.
//
// Root keys: "connections" (list of maps: id, name, engine, host, port,
// database, user, file_path, removed, and is_sample when another writer set
// it), "saved_queries" (list of maps: id, name, sql, removed) and "editor"
// (map holding the text "sql", see editor_text.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brem/uuid.hpp"
#include "docstore/document.hpp"
#include "records/records.hpp"

namespace cobble {

inline constexpr std::string_view kConnectionsKey = "connections";
inline constexpr std::string_view kSavedQueriesKey = "saved_queries";

// The list under the root key; absent when missing or not a list.
std::optional<docstore::ObjId> connections_list_obj(const docstore::Document& doc);
std::optional<docstore::ObjId> saved_queries_list_obj(const docstore::Document& doc);

// Index of the first map whose "id" is a string equal to `id`, byte for byte
// (an upper-case form of the same UUID does not match).
std::optional<size_t> find_entry_by_id(const docstore::Document& doc, const docstore::ObjId& list,
                                       std::string_view id);

// The ids given to connection entries that have no valid id of their own.
// Such an entry keeps one random id for as long as this object lives, so it
// can stay the active connection from one read to the next; the id is never
// written to the document. Owned by whoever reads the connections repeatedly.
class FreshConnectionIds {
 public:
  brem::Uuid id_for(const docstore::ObjId& entry);
  // Forgets the entries that are no longer in the document.
  void forget_gone(const docstore::Document& doc);
  size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<docstore::ObjId, brem::Uuid> ids_;
};

// Saved connections in list order, skipping entries that are not maps or are
// marked removed. Passwords are empty and `connected` false.
std::vector<ConnectionConfig> read_connections(const docstore::Document& doc,
                                               FreshConnectionIds& fresh_ids);

// The saved query at `index`, unless that element is not a map, is marked
// removed or has no valid UUID id.
std::optional<SavedQuery> read_saved_query(const docstore::Document& doc,
                                           const docstore::ObjId& list, size_t index);
std::vector<SavedQuery> read_saved_queries(const docstore::Document& doc);

}  // namespace cobble
