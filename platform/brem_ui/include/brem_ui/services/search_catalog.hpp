// The toolkit's global search: catalogs that applications publish entries
// into, the results those entries carry, and the provider interface through
// which the command palette (and automation) asks every application.
//
// A SearchCatalog is a shared handle: copies reach the same catalog, whose
// contents are guarded by its own lock, so a provider may query it from any
// thread while the window thread publishes.
//
// Publishing again is cheap for what did not change: a text already indexed
// by the previous publication is not indexed again, and a block of entries
// handed in again (the same shared block) is neither checked nor indexed
// again. Either way the catalog then answers exactly as if it had been
// published from scratch.
//
// A large run of entries can be handed in as a SearchEntrySource instead of
// as entries: the catalog then keeps only what it matches against (each
// search text folded, once) and asks the source for an entry's id and result
// when that entry is a hit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem/expected.hpp"
#include "brem_actions/action.hpp"
#include "brem_actions/action_specs.hpp"

namespace brem_ui {

// What a search entry shows and which action picking it runs.
struct SearchResult {
  std::string title;
  std::string source;  // the catalog's label, e.g. "Database"
  std::string link;    // ActionAddress::encode of (resource id, action id)
  std::optional<std::string> detail;

  SearchResult() = default;
  SearchResult(std::string title, std::string source, const brem_actions::ActionAddress& link);
  SearchResult(std::string title, std::string source, const brem_actions::ActionAddress& link,
               std::string detail);
  SearchResult with_detail(std::string detail) &&;

  // The (resource id, action id) the link names; nullopt when it does not decode.
  std::optional<brem_actions::ActionAddress> address() const;
  bool operator==(const SearchResult&) const = default;
};

// One entry handed to SearchCatalog::publish.
struct SearchEntry {
  std::string resource_id;
  std::string search_text;  // what queries are matched against
  SearchResult result;
};

// A run of entries shared between the publisher and the catalog. The entries
// must not change once the block has been published.
using SearchEntryBlock = std::shared_ptr<const std::vector<SearchEntry>>;

// Entries described on demand, for a run too large to hold as SearchEntry
// values. A source vouches for its own entries: ids not empty and distinct,
// each result linking to its own entry's resource; publication checks only
// that its ids are not those of another block's entries. It must answer the
// same for as long as the catalog holds it, from any thread.
class SearchEntrySource {
 public:
  virtual ~SearchEntrySource() = default;
  virtual size_t size() const = 0;
  // Appends the search text of entry `i` to `out`.
  virtual void append_search_text(size_t i, std::string& out) const = 0;
  virtual std::string resource_id(size_t i) const = 0;
  virtual SearchResult result(size_t i) const = 0;
  // The position of the entry with this resource id.
  virtual std::optional<size_t> find(std::string_view resource_id) const = 0;
};
using SearchSource = std::shared_ptr<const SearchEntrySource>;

// One run of a publication: entries, or a source (one of the two is set).
struct SearchBlock {
  SearchEntryBlock entries;
  SearchSource source;
  // A source of the publication before whose texts, ids and results are
  // those of `source`, entry for entry: its folded texts are taken over
  // instead of folding them again.
  SearchSource same_texts_as;
  SearchBlock(SearchEntryBlock e) : entries(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  SearchBlock(SearchSource s) : source(std::move(s)) {}       // NOLINT(google-explicit-constructor)
};

struct SearchCatalogError {
  enum class Kind : uint8_t {
    EmptyId,           // an entry without a resource id
    UnresolvableLink,  // a result's link names no resource and action
    ForeignLink,       // a result's link names another resource than its entry
    DuplicateId,       // two entries share a resource id
    Overflow,          // a counter of the catalog would overflow
  };
  Kind kind = Kind::EmptyId;
  std::string id;  // the entry's resource id (empty for Overflow)
  std::string detail;

  // One line for a person.
  std::string to_string() const;
  bool operator==(const SearchCatalogError&) const = default;
};

// Where the next page of a query starts. Only good for the publication it
// came from: a later publication makes it stale (cursor_is_current false).
struct SearchCursor {
  uint64_t revision = 0;
  uint64_t offset = 0;
  uint64_t query_key = 0;  // which query it continues
  bool operator==(const SearchCursor&) const = default;
};

struct SearchHit {
  std::string resource_id;
  SearchResult result;
  double score = 0;  // higher is better; comparable across catalogs
};

struct SearchPage {
  std::vector<SearchHit> hits;
  std::optional<SearchCursor> next;  // none on the last page
  uint64_t total = 0;                // every entry the query matches
};

struct CatalogStats {
  uint64_t revision = 0;  // successful publications so far
  uint64_t terms = 0;     // distinct words over every search text
  uint64_t entries = 0;
};

class SearchCatalog {
 public:
  explicit SearchCatalog(std::string id);
  const std::string& id() const;

  // Replaces the whole content, in place: every handle sees the new entries.
  // All or nothing: a refused list leaves the previous content.
  brem::Expected<void, SearchCatalogError> publish(std::vector<SearchEntry> entries);
  // The same for the entries of `blocks`, one after the other: the answer and
  // the content are those of publishing their concatenation. A null block
  // counts as empty.
  brem::Expected<void, SearchCatalogError> publish_blocks(std::vector<SearchEntryBlock> blocks);
  // The same for runs of entries and sources.
  brem::Expected<void, SearchCatalogError> publish_runs(std::vector<SearchBlock> blocks);

  CatalogStats stats() const;
  bool cursor_is_current(const SearchCursor& cursor) const;

  // The entries whose search text matches `query`, best first: a query
  // matches when each of its words is found in the text in order, though not
  // necessarily side by side; prefixes and tight runs rank above scattered
  // letters, ties keep publication order. A blank query matches everything in
  // publication order. At most min(count, page_limit) hits, from `cursor`
  // (the start when none); a stale cursor answers an empty page.
  SearchPage query_page(std::string_view query, std::optional<SearchCursor> cursor, size_t count,
                        size_t page_limit) const;
  // The hits of query_page(query, none, count, count) alone: without the
  // total, which needs every match found, most entries are passed over.
  std::vector<SearchHit> query_hits(std::string_view query, size_t count) const;

  // Two handles to the same catalog.
  bool same_as(const SearchCatalog& other) const { return impl_ == other.impl_; }

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// How well `query` matches `text`: none when some word of the query is not
// found (in order) in the text. The same ranking SearchCatalog uses, for
// lists the palette filters itself.
std::optional<double> match_score(std::string_view query, std::string_view text);

// What an application hands the toolkit so its entries show in the global
// search. Every operation may be called from any thread.
class SearchProvider {
 public:
  virtual ~SearchProvider() = default;
  // A scope the provider prefers to be asked in; none by default.
  virtual std::optional<std::string> scope_hint() const { return std::nullopt; }
  // Shown next to the provider's hits.
  virtual std::string label() const = 0;
  // How many entries it can answer from, when it knows.
  virtual std::optional<uint64_t> stats() const = 0;
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  virtual std::vector<SearchHit> first_page(std::string_view query) const = 0;
  virtual std::vector<SearchHit> query_page(std::string_view query, size_t count) const = 0;
  virtual SearchPage query_page_raw(std::string_view query, std::optional<SearchCursor> cursor,
                                    size_t count, size_t page_limit) const = 0;
  // The resource a hit links to, when it offers that action.
  virtual std::optional<brem_actions::ActionResource> resolve(std::string_view resource_id,
                                                              std::string_view action_id) const = 0;
};

}  // namespace brem_ui
