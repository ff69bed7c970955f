// The search index as last published, shared between the window thread, its
// only writer, and the search providers the toolkit holds, which read it from
// any thread. A reader-writer lock guards the three values of the last
// successful publication; it is held only to compare, copy or store them,
// never while entries are built, published or searched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

namespace cobble {

// Hashing that lets a map keyed by texts be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// What the entries of the active database were built from.
struct CatalogSource {
  std::string connection_id;  // the active connection's UUID text
  std::string database;       // its database label
  Catalog catalog;
};

// The index signature in three runs of items: those before the catalog's,
// the catalog's own (shared by the publications that follow while the
// catalog stays the same: tens of thousands of items on a large database),
// and those after. Its text is the three run together.
struct IndexSignature {
  std::string head;
  std::shared_ptr<const std::string> catalog;  // null reads as empty
  std::string tail;
  // The Session's catalog_revision the catalog's items were written from.
  uint64_t catalog_revision = 0;

  IndexSignature() = default;
  explicit IndexSignature(std::string text) : head(std::move(text)) {}

  std::string text() const;
};

// A resource as the index keeps it, without its id (the key it is kept
// under). Resources may share one list of actions: every column offers its
// table's.
struct StoredResource {
  std::string kind;
  std::string label;
  std::shared_ptr<const std::vector<brem_actions::ActionSpec>> actions;

  brem_actions::ActionResource with_id(std::string_view id) const;
  bool offers(std::string_view action_id) const;
};

// A run of the index built in one go: search entries, in order, and the
// resources they stand for (with resources that have no entry, such as the
// history group). Never changed once built, so that publications share the
// blocks that did not change.
struct IndexBlock {
  std::vector<brem_ui::SearchEntry> entries;
  std::unordered_map<std::string, StoredResource, TextHash, std::equal_to<>> resources;
  // Set on the block of the active database's schemas, relations and columns.
  std::optional<CatalogSource> source;
};

// The resources of one publication, by resource id. Ids are unique across
// the blocks of a publication.
struct ResourceMap {
  std::vector<std::shared_ptr<const IndexBlock>> blocks;

  const StoredResource* find(std::string_view id) const;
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

  // --- the refresh (window thread) ---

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
