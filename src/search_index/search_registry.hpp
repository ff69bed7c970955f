// The search index as last published, shared between the "cobble-search"
// thread, its only writer, and the search providers the toolkit holds, which
// read it from any thread. A reader-writer lock guards the three values of the last
// successful publication; it is held only to compare, copy or store them,
// never while entries are built, published or searched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brem_actions/action_specs.hpp"
#include "brem_ui/services/search_catalog.hpp"
#include "cells/catalog.hpp"
#include "search_index/catalog_entries.hpp"

namespace cobble {

// Hashing that lets a map keyed by texts be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The index signature in three runs of items: those before the catalog's,
// the catalog's own, and those after. The catalog's items are not written
// out but kept as the catalog they are made from (tens of thousands of items
// on a large database, shared with the Session); its text is the three run
// together.
struct IndexSignature {
  std::string head;
  SharedCatalog catalog;
  std::string tail;
  // The Session's catalog_revision the catalog's items were written from.
  uint64_t catalog_revision = 0;

  IndexSignature() = default;
  explicit IndexSignature(std::string text) : head(std::move(text)) {}

  std::string text() const;
};

// The signature's items of a catalog: every schema, relation and column.
std::string catalog_items(const Catalog& catalog);
// Appends one item of the signature: its byte length in decimal, ":", its bytes.
void signature_item(std::string& out, std::initializer_list<std::string_view> parts);

// A resource as the index keeps it, without its id (the key it is kept
// under). Resources may share one list of actions.
struct StoredResource {
  std::string kind;
  std::string label;
  std::shared_ptr<const std::vector<brem_actions::ActionSpec>> actions;

  brem_actions::ActionResource with_id(std::string_view id) const;
  bool offers(std::string_view action_id) const;
};

// A run of the index built in one go: search entries, in order, and the
// resources they stand for (with resources that have no entry, such as the
// history group); or, for the active database, its catalog's entries
// described on demand. Never changed once built, so that publications share
// the blocks that did not change.
struct IndexBlock {
  std::vector<brem_ui::SearchEntry> entries;
  std::unordered_map<std::string, StoredResource, TextHash, std::equal_to<>> resources;
  std::shared_ptr<const CatalogEntries> catalog;  // set on the active database's block alone

  size_t size() const { return catalog ? catalog->size() : entries.size(); }
  // Every entry, written out (tests and benchmarks).
  std::vector<brem_ui::SearchEntry> all_entries() const;
  std::optional<brem_actions::ActionResource> resource(std::string_view id) const;
};

// The resources of one publication, by resource id. Ids are unique across
// the blocks of a publication.
struct ResourceMap {
  std::vector<std::shared_ptr<const IndexBlock>> blocks;

  std::optional<brem_actions::ActionResource> resource(std::string_view id) const;
  size_t size() const;
};

class SearchRegistry {
 public:
  // Nothing published yet: no signature, no resources, no catalog.
  static std::shared_ptr<SearchRegistry> create();

  SearchRegistry(const SearchRegistry&) = delete;
  SearchRegistry& operator=(const SearchRegistry&) = delete;

  // --- readers (any thread) ---

  // A copy of the resource stored under `id`.
  std::optional<brem_actions::ActionResource> resource_by_id(std::string_view id) const;
  // A copy of the resource under `id` when it offers the action `action_id`.
  std::optional<brem_actions::ActionResource> resolve_action(std::string_view id,
                                                             std::string_view action_id) const;
  // A second handle to the published catalog; none before the first success.
  std::optional<brem_ui::SearchCatalog> catalog() const;
  // The text of the stored signature.
  std::optional<std::string> signature() const;

  // --- the refresh (its one writing thread) ---

  struct Published {
    std::optional<IndexSignature> signature;
    std::optional<brem_ui::SearchCatalog> catalog;
    ResourceMap resources;
  };
  // What was published last (nothing at first).
  Published published() const;
  // Whether a catalog was published with a signature of these runs before
  // and after the catalog's items, written from this catalog revision: there
  // is nothing to publish.
  bool is_current(std::string_view head, std::string_view tail, uint64_t catalog_revision) const;
  // Stores a successful publication, replacing all three values together.
  void store(IndexSignature signature, ResourceMap resources, brem_ui::SearchCatalog catalog);

 private:
  SearchRegistry() = default;

  mutable std::shared_mutex mu_;
  std::optional<IndexSignature> signature_;
  ResourceMap resources_;
  std::optional<brem_ui::SearchCatalog> search_catalog_;
};

}  // namespace cobble
