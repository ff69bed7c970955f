// Sections: input and signature · ids and texts · entries · publication.
//
// Every document change (each keystroke in the editor included) changes the
// signature, but seldom what the bulk of the entries is made of: the active
// database's schemas, relations and columns, tens of thousands of entries on
// a large database. Those are one block described on demand from the catalog
// (CatalogEntries), reused as long as the connection, its database label and
// the catalog stay the same; the toolkit's catalog in turn takes a block it
// has seen without indexing it again, and a catalog read again with the same
// names and types has its texts taken over. The small blocks are rebuilt
// every time. The signature's catalog items are never written out to be
// compared: frames that change nothing compare the catalog's revision.
#include "search_index/search_index.hpp"

#include <charconv>
#include <initializer_list>

#include "actions/cobble_operation.hpp"
#include "actions/db_action.hpp"
#include "brem/hex.hpp"
#include "doc/shared_doc.hpp"
#include "search_index/action_closures.hpp"
#include "session/result_summary.hpp"

namespace cobble {

namespace {

using brem_actions::ActionResource;
using brem_actions::ActionSpec;

// Adds up the lengths first, so that the appends need no further allocation.
std::string concat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string_view bool_text(bool b) {
  return b ? "true" : "false";
}

// ---- Signature ----

// Items 1 to 3 and 7 to 10, written from the Session itself, so that a
// frame that changes nothing copies nothing; the catalog's items stand for
// themselves.
IndexSignature signature_of(const Session& session, const std::vector<SavedQuery>& saved,
                            const std::vector<docstore::ChangeHash>& heads, bool document_backed) {
  IndexSignature sig;
  sig.catalog_revision = session.catalog_revision;
  sig.catalog = session.catalog;
  {
    std::string list = "heads:[";
    for (size_t i = 0; i < heads.size(); ++i) {
      if (i > 0) list += ", ";
      list += heads[i].to_string();
    }
    list += "]";
    // The heads stand for the whole document, so they cover what the items below leave out, such
    // as the SQL of a saved query.
    signature_item(sig.head, {list});
  }
  const ConnectionConfig* active = session.active_connection();
  const std::string active_text = active ? "Some(" + active->id.to_string() + ")" : "None";
  signature_item(sig.head, {"active:", active_text, ":connected:", bool_text(session.connected)});
  for (const ConnectionConfig& c : session.connections) {
    const std::string id = c.id.to_string();
    signature_item(sig.head,
                   {"connection:", id, ":", c.name, ":", c.label(), ":", bool_text(c.connected)});
  }

  for (const SavedQuery& q : saved)
    signature_item(sig.tail, {"saved-query:", q.id.to_string(), ":", q.name});
  // The generation is part of the item because two runs may have the same summary, while the
  // result's id and operations are built from the generation.
  if (session.result) {
    signature_item(sig.tail, {"query-result:", std::to_string(session.result_generation), ":",
                              summary(*session.result)});
  }
  for (const HistoryEntry& h : session.history) {
    signature_item(sig.tail, {"history:", h.connection_id.to_string(), ":",
                              std::to_string(h.generation), ":", h.summary});
  }
  // connections_block offers removing and renaming by this flag, so a change of the flag alone has
  // to change the signature.
  signature_item(sig.tail, {"connection-mutations:", bool_text(document_backed)});
  return sig;
}

// ---- Ids and texts ----

constexpr std::string_view kSource = "Database";

// Ties a search result to one action of the resource `id`. The callers pass the id of an action
// they also try to put on that resource, such as "connect" or "run"; a name that is on neither
// side would lead nowhere.
brem_ui::SearchResult result_for(const std::string& id, std::string_view action, std::string title,
                                 std::string detail) {
  return brem_ui::SearchResult(std::move(title), std::string(kSource),
                               brem_actions::ActionAddress{id, std::string(action)},
                               std::move(detail));
}

// ---- Entries ----

std::optional<ActionSpec> document_action(std::string_view id, std::string_view label,
                                          const DbAction& action) {
  // Carries the change as JSON to the document's action address, whereas operation_spec sends to
  // the operation address. None when the spec cannot be made.
  auto spec = ActionSpec::document(std::string(id), std::string(label),
                                   std::string(kDbActionAddress), action.to_json_value());
  if (!spec) return std::nullopt;
  return std::move(*spec);
}

// Lets a spec that could not be made cost its own action and not the whole resource.
void push(ActionResource& r, std::optional<ActionSpec> spec) {
  if (spec) r.push(std::move(*spec));
}

using Actions = std::shared_ptr<const std::vector<ActionSpec>>;

// An id already taken keeps its first entry: a later one is skipped, so a
// duplicated id (two entries of the document with one UUID, say) costs only
// the later entry, not the whole publication.
void add(IndexBlock& block, std::string id, std::string kind, std::string label, Actions actions,
         std::string search_text, std::optional<brem_ui::SearchResult> result) {
  // `id` is passed as an lvalue and so stays whole for the entry made below. The value is filled
  // in only once the id is known to be new, which leaves an earlier entry untouched.
  auto [at, fresh] = block.resources.try_emplace(id);
  if (!fresh) return;
  at->second = StoredResource{std::move(kind), std::move(label), std::move(actions)};
  // Without a result the resource can still be looked up by its id but is not listed among the
  // searchable entries.
  if (result) block.entries.push_back({std::move(id), std::move(search_text), std::move(*result)});
}

// Takes the resource apart by moving and puts its actions behind a shared constant list, the form
// in which the block stores them.
void add(IndexBlock& block, ActionResource resource, std::string search_text,
         std::optional<brem_ui::SearchResult> result) {
  add(block, std::move(resource.id), std::move(resource.kind), std::move(resource.label),
      std::make_shared<const std::vector<ActionSpec>>(std::move(resource.actions)),
      std::move(search_text), std::move(result));
}

std::shared_ptr<const IndexBlock> connections_block(const IndexInput& in) {
  const bool document_backed = in.document_backed;
  auto block = std::make_shared<IndexBlock>();
  for (const ConnectionConfig& c : in.connections) {
    const std::string uuid = c.id.to_string();
    const std::string id = "connection:" + uuid;
    ActionResource r(id, "database.connection", c.name);
    if (auto connect = operation_spec("connect", "Connect", 1, CobbleOperation::Connect{uuid})) {
      connect->prominence = 0;
      r.push(std::move(*connect));
    }
    // Connecting is offered either way; removing and renaming only with this flag set.
    if (document_backed) {
      if (auto remove = document_action("remove", "Remove saved connection",
                                        DbAction::remove_connection(c.id)))
        r.push(std::move(remove->destructive()));
      // The closure gets the connection's id, and the new name comes from what the user types. The
      // current name goes along as the last field of the input.
      ActionSpec rename = ActionSpec::text_input(
          "rename", "Rename", brem_actions::TextInput{"value", "Connection name", c.name},
          rename_connection_action(c.id), false);
      rename.prominence = 0;
      rename.inline_input = true;
      r.push(std::move(rename));
    }
    const std::string label = c.label();
    add(*block, std::move(r), concat({c.name, " ", label}),
        result_for(id, "connect", c.name, label));
  }
  return block;
}

// Same names, kinds and types in the same order: the entries would be the same.
bool same_shape(const Catalog& a, const Catalog& b) {
  // Compares what CatalogEntries reads and nothing else, so a column that only becomes a key or
  // NOT NULL leaves the shape the same. A further field used in an entry's text, id or action has
  // to be compared here too, or old texts would be taken over for changed entries. The size tests
  // come first so that the indexes into `b` stay in range.
  if (a.size() != b.size()) return false;
  for (size_t s = 0; s < a.size(); ++s) {
    if (a[s].name != b[s].name || a[s].tables.size() != b[s].tables.size()) return false;
    for (size_t t = 0; t < a[s].tables.size(); ++t) {
      const TableInfo& x = a[s].tables[t];
      const TableInfo& y = b[s].tables[t];
      if (x.name != y.name || x.kind != y.kind || x.columns.size() != y.columns.size())
        return false;
      for (size_t c = 0; c < x.columns.size(); ++c)
        if (x.columns[c].name != y.columns[c].name ||
            x.columns[c].data_type != y.columns[c].data_type)
          return false;
    }
  }
  return true;
}

// Needs an active connection, whose id text is `uuid`: active_connection() is dereferenced below
// without a test. build_search_index calls it only when there is one and it is connected.
std::shared_ptr<const IndexBlock> session_block(const IndexInput& in, const std::string& uuid) {
  auto block = std::make_shared<IndexBlock>();
  if (in.result) {
    // The generation goes into the id and into both operations, so a later result is a different
    // resource and an action made for this one names the result it was made for. Generation 12
    // becomes the segment "/3132".
    const uint64_t g = in.result->generation;
    const std::string gen = std::to_string(g);
    const std::string& m = in.result->summary;
    const std::string id = path_id("query-result", {uuid, gen});
    ActionResource r(id, "database.query-result", m);
    push(r, operation_spec("show", "Show query result", 2, CobbleOperation::ShowResult{uuid, g}));
    // A statement that returned no rows can be shown but has nothing to export.
    if (in.result->returns_rows)
      push(r, operation_spec("export_csv", "Export CSV", 1, CobbleOperation::ExportCsv{uuid, g}));
    add(*block, std::move(r), "query result " + m,
        result_for(id, "show", "Current query result", m));
  }
  {
    // Begin, commit and roll back are plain queries on the active connection. All three are
    // offered at any time, as nothing here looks at whether a transaction is open.
    const std::string id = path_id("transaction", {uuid});
    ActionResource r(id, "database.transaction", "Transaction");
    push(r,
         operation_spec("begin", "Begin transaction", 1, CobbleOperation::RunQuery{uuid, "BEGIN"}));
    if (auto commit = operation_spec("commit", "Commit transaction", 1,
                                     CobbleOperation::RunQuery{uuid, "COMMIT"}))
      r.push(std::move(commit->destructive()));
    if (auto rollback = operation_spec("rollback", "Roll back transaction", 1,
                                       CobbleOperation::RunQuery{uuid, "ROLLBACK"}))
      r.push(std::move(rollback->destructive()));
    add(*block, std::move(r), "transaction begin commit rollback",
        result_for(id, "begin", "Transaction", "Active database"));
  }
  // Holds no actions and has no result, so it can be found by id but does not turn up in a search.
  add(*block,
      ActionResource(path_id("query-history", {uuid}), "database.query-history",
                     "Local query history"),
      {}, std::nullopt);
  const brem::Uuid active_id = in.active_connection()->id;
  for (const HistoryEntry& h : in.history) {
    // The history holds entries of several connections, while the ids and operations below carry
    // the active one's UUID; an entry of another connection would be run against the wrong
    // database.
    if (h.connection_id != active_id) continue;
    const std::string n = std::to_string(h.generation);
    const std::string id = path_id("query-history-entry", {uuid, n});
    std::string label = concat({"Query ", n, " \xC2\xB7 ", h.summary});
    ActionResource r(id, "database.query-history-entry", label);
    if (auto run = operation_spec("run", "Run historical query", 1,
                                  CobbleOperation::RunHistory{uuid, h.generation}))
      r.push(std::move(run->destructive()));
    add(*block, std::move(r), concat({"query ", n, " ", h.summary}),
        result_for(id, "run", label, "Local only \xE2\x80\x94 never shared with collaborators"));
  }
  return block;
}

std::shared_ptr<const IndexBlock> saved_queries_block(const IndexInput& in) {
  auto block = std::make_shared<IndexBlock>();
  // The run action names the connection that is active now. Switching connections changes the
  // "active:" item of the signature, which leads to a rebuild with the new id.
  const ConnectionConfig* active = in.active_connection();
  const std::string connection_id = active ? active->id.to_string() : std::string();
  for (const SavedQuery& q : in.saved) {
    const std::string id = "saved-query:" + q.id.to_string();
    ActionResource r(id, "database.saved-query", q.name);
    if (auto run = operation_spec("run", "Run saved query", 1,
                                  CobbleOperation::RunQuery{connection_id, q.sql}))
      r.push(std::move(run->destructive()));
    if (auto remove = document_action("remove", "Remove saved query", DbAction::remove_query(q.id)))
      r.push(std::move(remove->destructive()));
    add(*block, std::move(r), q.name, result_for(id, "run", q.name, "Collaborative saved query"));
  }
  return block;
}

}  // namespace

// Writes '/' and two hex digits per byte, so a name may itself hold '/' or any other byte without
// being split: "a/b" becomes "/612f62". An empty segment becomes a lone "/".
void append_path_segment(std::string& out, std::string_view segment) {
  out.reserve(out.size() + 1 + 2 * segment.size());
  out.push_back('/');
  // The cast matters where char is signed: the byte C2 would otherwise be -62 instead of 194.
  for (char c : segment) brem::hex::append_byte(out, static_cast<uint8_t>(c));
}

// The operation travels as JSON to the operation address. Callers have to test the answer, since a
// spec that cannot be made gives none.
std::optional<brem_actions::ActionSpec> operation_spec(std::string_view id, std::string_view label,
                                                       uint8_t kind, CobbleOperation op) {
  auto spec =
      brem_actions::ActionSpec::operation(std::string(id), std::string(label), kind,
                                          std::string(kOperationAddress), op.to_json_value());
  if (!spec) return std::nullopt;  // left off the resource
  return std::move(*spec);
}

// For example, the prefix "query-result" with the segments "ab" and "12" gives
// "query-result/6162/3132". The prefix itself is not encoded.
std::string path_id(std::string_view prefix, const std::vector<std::string_view>& segments) {
  std::string out(prefix);
  for (std::string_view s : segments) append_path_segment(out, s);
  return out;
}

// An index beyond the list means that no connection is active, which is also the answer for an
// empty list. The pointer is into this input's own `connections` and lasts no longer than they do.
const ConnectionConfig* IndexInput::active_connection() const {
  return active < connections.size() ? &connections[active] : nullptr;
}

// Gives the signature alone, without gathering the rest of the input. `saved` should be the
// queries read from the same document, since the heads are taken from there.
IndexSignature index_signature_of(const Session& session, const std::vector<SavedQuery>& saved,
                                  const docstore::Document& document, bool document_backed) {
  return signature_of(session, saved, document.get_heads(), document_backed);
}

// Gathers what the build reads, so that build_search_index needs neither the Session nor the
// document. The result is reduced to its generation, summary and whether it returned rows; the
// rows themselves are not taken along.
IndexInput index_input(const Session& session, std::vector<SavedQuery> saved,
                       IndexSignature signature, bool document_backed) {
  IndexInput in;
  in.connections = session.connections;
  in.active = session.active;
  in.connected = session.connected;
  in.catalog = session.catalog;
  if (session.result)
    in.result = IndexInput::Result{session.result_generation, summary(*session.result),
                                   session.result->returns_rows};
  in.history = session.history;
  in.saved = std::move(saved);
  in.document_backed = document_backed;
  in.signature = std::move(signature);
  return in;
}

IndexInput index_input(const Session& session, const docstore::Document& document,
                       bool document_backed) {
  std::vector<SavedQuery> saved = read_saved_queries(document);
  // Has to be made before `saved` is moved into the input, or the saved queries would be missing
  // from the signature.
  IndexSignature signature = index_signature_of(session, saved, document, document_backed);
  return index_input(session, std::move(saved), std::move(signature), document_backed);
}

// Goes through the same index_input as refresh_search_index, so the text is that of the signature
// a refresh would compare.
std::string index_signature(const Session& session, const docstore::Document& document,
                            bool document_backed) {
  return index_input(session, document, document_backed).signature.text();
}

namespace {

// A build adds at most one catalog block, so the first one found is the one. The pointer is valid
// as long as `previous` holds the block.
const IndexBlock* catalog_block_of(const ResourceMap& previous) {
  for (const auto& b : previous.blocks)
    if (b->catalog) return b.get();
  return nullptr;
}

}  // namespace

// Makes the blocks for `in`, taking over the catalog block of `previous` where it can.
// `*same_texts` is set when the catalog was read again with the same shape; it then points into
// `previous`, which the caller must keep until the blocks are published.
ResourceMap build_search_index(const IndexInput& in, const ResourceMap& previous,
                               const IndexBlock** same_texts) {
  if (same_texts) *same_texts = nullptr;
  // Blocks hold ids of distinct prefixes ("connection:", the active
  // database's paths, the session's paths, "saved-query:"), so an id is
  // unique across blocks once it is unique within its block.
  ResourceMap out;
  out.blocks.push_back(connections_block(in));
  const ConnectionConfig* active = in.active_connection();
  if (active && in.connected) {
    const std::string uuid = active->id.to_string();
    // The substitute for an empty label is also what the entries store, so the comparison with the
    // previous block below works for such connections too.
    const std::string database = active->database.empty() ? "Connected database" : active->database;
    std::shared_ptr<const IndexBlock> catalog;
    const IndexBlock* before = catalog_block_of(previous);
    // The UUID is in every id of the block and the label in the database's id and the schemas'
    // details, so a change of either rules out reuse.
    if (before && before->catalog->connection_id() == uuid &&
        before->catalog->database() == database) {
      const SharedCatalog& old = before->catalog->catalog();
      if (old.same_as(in.catalog)) {
        // Finds the shared pointer that owns `before`, so that the very same block is published
        // again and need not be indexed anew.
        for (const auto& b : previous.blocks)
          if (b.get() == before) catalog = b;
      } else if (same_shape(old, in.catalog) && same_texts) {
        // The same entries over the catalog read again: the old one can go.
        *same_texts = before;
      }
    }
    // Reached for a first build, another connection or label, and a catalog read again, even one
    // of the same shape: the entries point into their catalog, so a new catalog needs new entries.
    if (!catalog) {
      auto block = std::make_shared<IndexBlock>();
      block->catalog = std::make_shared<const CatalogEntries>(uuid, database, in.catalog);
      catalog = std::move(block);
    }
    out.blocks.push_back(std::move(catalog));
    out.blocks.push_back(session_block(in, uuid));
  }
  // Added with or without a connection, like the block of connections; the two blocks above need a
  // connected one.
  out.blocks.push_back(saved_queries_block(in));
  return out;
}

ResourceMap build_search_index(const Session& session, const std::vector<SavedQuery>& saved,
                               bool document_backed, const ResourceMap& previous) {
  // An empty document serves only to fill the input. The queries read from it are replaced by
  // `saved`, and the signature it yields is not used by the build.
  docstore::Document none;
  IndexInput in = index_input(session, none, document_backed);
  in.saved = saved;
  return build_search_index(in, previous);
}

std::optional<std::string> publish_search_index(SearchRegistry& registry,
                                                brem_ui::SearchCatalog catalog,
                                                IndexSignature signature, ResourceMap resources,
                                                const IndexBlock* same_texts) {
  std::vector<brem_ui::SearchBlock> blocks;
  blocks.reserve(resources.blocks.size());
  for (const auto& b : resources.blocks) {
    if (b->catalog) {
      brem_ui::SearchBlock run(brem_ui::SearchSource(b->catalog));
      // Lets the toolkit take over the texts indexed for the earlier catalog block. This holds
      // only because same_shape found the entries equal in number, order and text.
      if (same_texts) run.same_texts_as = same_texts->catalog;
      blocks.push_back(std::move(run));
    } else {
      // Passes the block along with the address of its entry list, so the list is used where it is
      // and not copied.
      blocks.emplace_back(brem_ui::SearchEntryBlock(b, &b->entries));
    }
  }
  auto published = catalog.publish_runs(std::move(blocks));
  // Returns before the store, so after a failure the registry keeps its former signature,
  // resources and catalog together.
  if (!published) return std::string(kSearchRefreshFailed) + published.error().to_string();
  registry.store(std::move(signature), std::move(resources), std::move(catalog));
  return std::nullopt;
}

std::optional<std::string> publish_index(SearchRegistry& registry, IndexInput in) {
  // This copy has to last to the end of the function: `same_texts` points to a block that it may
  // be the last to hold once another thread stores a new index.
  const SearchRegistry::Published previous = registry.published();
  brem_ui::SearchCatalog catalog =
      previous.catalog ? *previous.catalog : brem_ui::SearchCatalog(std::string(kSearchCatalogId));
  const IndexBlock* same_texts = nullptr;
  // Comes before the signature is moved out of `in`, and works from the resources published last,
  // which is where the catalog block to reuse is found.
  ResourceMap resources = build_search_index(in, previous.resources, &same_texts);
  return publish_search_index(registry, std::move(catalog), std::move(in.signature),
                              std::move(resources), same_texts);
}

std::optional<std::string> refresh_search_index(const std::shared_ptr<SearchRegistry>& registry,
                                                const Session& session,
                                                const docstore::Document& document,
                                                bool document_backed) {
  // None means that the index was current or has been published; text is returned only for a
  // failure. Since a failed publication stores no signature, the next call finds the difference
  // again and makes another attempt.
  IndexInput in = index_input(session, document, document_backed);
  // The catalog's revision stands for its items: comparing or writing out
  // tens of thousands of them in every frame would cost more than the rest.
  if (registry->is_current(in.signature.head, in.signature.tail, session.catalog_revision))
    return std::nullopt;
  return publish_index(*registry, std::move(in));
}

}  // namespace cobble
