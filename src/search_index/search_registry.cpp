/*
 * Keeps the last published signature, resources and catalog together and answers lookups by
 * resource id from them. An id is looked up block by block, either in a map of stored resources or
 * in catalog entries that write the resource out on demand. Readers copy handles or values under a
 * shared lock and do the longer work after it; store swaps all three under the exclusive lock. The
 * signature helpers turn a catalog into length-prefixed text.
 */
#include "search_index/search_registry.hpp"

#include <charconv>
#include <initializer_list>
#include <mutex>
#include <utility>

namespace cobble {

brem_actions::ActionResource StoredResource::with_id(std::string_view id) const {
  brem_actions::ActionResource r(std::string(id), kind, label);
  if (actions) r.actions = *actions;
  return r;
}

bool StoredResource::offers(std::string_view action_id) const {
  if (!actions) return false;
  for (const auto& a : *actions)
    if (a.id == action_id) return true;
  return false;
}

std::vector<brem_ui::SearchEntry> IndexBlock::all_entries() const {
  if (!catalog) return entries;
  std::vector<brem_ui::SearchEntry> out;
  out.reserve(catalog->size());
  for (size_t i = 0; i < catalog->size(); ++i) out.push_back(catalog->entry(i));
  return out;
}

std::optional<brem_actions::ActionResource> IndexBlock::resource(std::string_view id) const {
  // A block with a catalog answers from it alone, so a miss there does not fall through to the
  // resources map.
  if (catalog) {
    if (auto at = catalog->find(id)) return catalog->resource(*at);
    return std::nullopt;
  }
  auto it = resources.find(id);
  if (it == resources.end()) return std::nullopt;
  return it->second.with_id(id);
}

std::optional<brem_actions::ActionResource> ResourceMap::resource(std::string_view id) const {
  for (const auto& block : blocks)
    if (auto r = block->resource(id)) return r;
  return std::nullopt;
}

// Counts resources rather than entries, so one without an entry, such as the history group, is
// included.
size_t ResourceMap::size() const {
  size_t n = 0;
  for (const auto& block : blocks)
    n += block->catalog ? block->catalog->size() : block->resources.size();
  return n;
}

// The parts count as one item: "column:", "id", ":" and "int" give 7 + 2 + 1 + 3 = 13, written as
// "13:column:id:int". The length marks where an item ends even when a name contains colons or
// digits.
void signature_item(std::string& out, std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
  out.push_back(':');
  for (std::string_view p : parts) out.append(p);
}

std::string catalog_items(const Catalog& catalog) {
  std::string out;
  // This first pass only estimates the space to reserve; a low estimate costs a reallocation and
  // leaves the text unchanged.
  size_t n = 0;
  for (const SchemaInfo& s : catalog) {
    n += 8 + s.name.size();
    for (const TableInfo& t : s.tables) {
      n += 24 + t.name.size();
      for (const ColumnInfo& c : t.columns) n += 16 + c.name.size() + c.data_type.size();
    }
  }
  out.reserve(n);
  for (const SchemaInfo& s : catalog) {
    signature_item(out, {s.name});
    for (const TableInfo& t : s.tables) {
      signature_item(out, {"relation:", t.name, ":", to_string(t.kind)});
      for (const ColumnInfo& c : t.columns)
        signature_item(out, {"column:", c.name, ":", c.data_type});
    }
  }
  return out;
}

std::string IndexSignature::text() const {
  std::string out = head;
  out.append(catalog_items(catalog));
  out.append(tail);
  return out;
}

std::shared_ptr<SearchRegistry> SearchRegistry::create() {
  return std::shared_ptr<SearchRegistry>(new SearchRegistry());
}

std::optional<brem_actions::ActionResource> SearchRegistry::resource_by_id(
    std::string_view id) const {
  // The lock is held only to copy the handles to the blocks; a catalog's
  // entry writes its resource out afterwards.
  ResourceMap resources;
  {
    std::shared_lock lock(mu_);
    resources = resources_;
  }
  return resources.resource(id);
}

std::optional<brem_actions::ActionResource> SearchRegistry::resolve_action(
    std::string_view id, std::string_view action_id) const {
  auto r = resource_by_id(id);
  if (!r || !r->find(action_id)) return std::nullopt;
  return r;
}

std::optional<brem_ui::SearchCatalog> SearchRegistry::catalog() const {
  std::shared_lock lock(mu_);
  return search_catalog_;
}

std::optional<std::string> SearchRegistry::signature() const {
  std::optional<IndexSignature> copy;
  {
    std::shared_lock lock(mu_);
    copy = signature_;
  }
  if (!copy) return std::nullopt;
  return copy->text();
}

SearchRegistry::Published SearchRegistry::published() const {
  std::shared_lock lock(mu_);
  // All three are copied under one lock, so they belong to the same publication.
  return Published{signature_, search_catalog_, resources_};
}

bool SearchRegistry::is_current(std::string_view head, std::string_view tail,
                                uint64_t catalog_revision) const {
  std::shared_lock lock(mu_);
  return search_catalog_ && signature_ && signature_->catalog_revision == catalog_revision &&
         signature_->head == head && signature_->tail == tail;
}

void SearchRegistry::store(IndexSignature signature, ResourceMap resources,
                           brem_ui::SearchCatalog catalog) {
  // What is replaced is freed after the lock is released.
  std::optional<IndexSignature> old_signature;
  ResourceMap old_resources;
  std::optional<brem_ui::SearchCatalog> old_catalog;
  // Locals are destroyed in reverse order, so the lock must be declared after the three old values
  // to be released before they are freed.
  std::unique_lock lock(mu_);
  old_signature = std::exchange(signature_, std::move(signature));
  old_resources = std::exchange(resources_, std::move(resources));
  old_catalog = std::exchange(search_catalog_, std::move(catalog));
}

}  // namespace cobble
