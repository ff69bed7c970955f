// The search index: the entries the workspace publishes to the toolkit's
// global search (saved connections; while connected, the active database
// with its schemas, relations and columns, the current result, the
// transaction commands and the local history; and the saved queries), each
// with the action resource it stands for. After every document
// synchronisation the window thread takes what the entries are made from, and
// when its signature has changed since the last successful publication the
// "cobble-search" thread builds and publishes the index from it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/cobble_operation.hpp"
#include "docstore/document.hpp"
#include "records/records.hpp"
#include "search_index/search_registry.hpp"
#include "session/session.hpp"

namespace cobble {

inline constexpr std::string_view kSearchCatalogId = "Database";
inline constexpr std::string_view kSearchRefreshFailed = "Database search index refresh failed: ";

// What the entries are made from, taken from the Session and the document
// on the window thread: copies of the small parts, a second handle to the
// catalog, and the signature they make.
struct IndexInput {
  IndexSignature signature;
  std::vector<ConnectionConfig> connections;
  size_t active = 0;  // an active connection exists only while active < connections.size()
  bool connected = false;
  SharedCatalog catalog;
  struct Result {
    uint64_t generation = 0;  // the Session's result_generation
    std::string summary;
    bool returns_rows = false;
  };
  std::optional<Result> result;
  std::vector<HistoryEntry> history;
  std::vector<SavedQuery> saved;
  bool document_backed = false;

  const ConnectionConfig* active_connection() const;
};

// The signature of this state, written from the Session without copying it.
IndexSignature index_signature_of(const Session& session, const std::vector<SavedQuery>& saved,
                                  const docstore::Document& document, bool document_backed);
// The input of this state, with its signature.
IndexInput index_input(const Session& session, std::vector<SavedQuery> saved,
                       IndexSignature signature, bool document_backed);
IndexInput index_input(const Session& session, const docstore::Document& document,
                       bool document_backed);

// Rebuilds and publishes the index when its signature changed (or nothing
// was published yet), on the calling thread; answers the failure text of a
// refused publication, which leaves the registry as it was.
// `document_backed` offers removing and renaming saved connections.
std::optional<std::string> refresh_search_index(const std::shared_ptr<SearchRegistry>& registry,
                                                const Session& session,
                                                const docstore::Document& document,
                                                bool document_backed);

// Builds the entries of `in` against what the registry published last and
// publishes them: the failure text of a refused publication.
std::optional<std::string> publish_index(SearchRegistry& registry, IndexInput in);

// What the entries are made from, as a text compared only with itself: the
// document's heads, the active connection and the connected state, every
// connection, schema, relation, column, saved query, the current result and
// every history entry, and `document_backed`; each item as its byte length
// in decimal, ":" and its bytes.
std::string index_signature(const Session& session, const docstore::Document& document,
                            bool document_backed);

// Every entry and resource for this state, in entry order. Blocks of
// `previous` that were built from the same state are reused as they are;
// `same_texts`, when given, is set to the previous catalog block whose
// entries a new one repeats over a catalog read again.
ResourceMap build_search_index(const IndexInput& in, const ResourceMap& previous,
                               const IndexBlock** same_texts = nullptr);
ResourceMap build_search_index(const Session& session, const std::vector<SavedQuery>& saved,
                               bool document_backed, const ResourceMap& previous = {});

// Publishes `resources` into `catalog` and, when that succeeds, stores them
// with `signature` in the registry; the failure text otherwise.
std::optional<std::string> publish_search_index(SearchRegistry& registry,
                                                brem_ui::SearchCatalog catalog,
                                                IndexSignature signature, ResourceMap resources,
                                                const IndexBlock* same_texts = nullptr);

// Appends "/" and `segment`'s UTF-8 bytes as two lower-case hex digits each.
void append_path_segment(std::string& out, std::string_view segment);
// An operation action on "cobble.operation"; none when its payload cannot be
// encoded (the action is then left off its resource).
std::optional<brem_actions::ActionSpec> operation_spec(std::string_view id, std::string_view label,
                                                       uint8_t kind, CobbleOperation op);

// "prefix/hex(segment)/hex(segment)…", each segment's UTF-8 bytes as two
// lower-case hex digits each.
std::string path_id(std::string_view prefix, const std::vector<std::string_view>& segments);

}  // namespace cobble
