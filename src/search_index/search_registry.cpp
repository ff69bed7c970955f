/*
 * Keeps the signature, resources and catalog of the last publication behind one lock and replaces
 * them together, so one locked read never mixes two publications. Readers copy what they need
 * under a shared lock and work on the copy afterwards. A resource is stored without its id, which
 * is the lookup key and is put back when a copy is handed out.
 */
#include "search_index/search_registry.hpp"

#include <mutex>
#include <utility>

namespace cobble {

brem_actions::ActionResource StoredResource::with_id(std::string_view id) const {
  brem_actions::ActionResource r(std::string(id), kind, label);
  // The shared list is copied, so the caller's resource has a list of its own; a null list leaves
  // the resource's actions as constructed.
  if (actions) r.actions = *actions;
  return r;
}

bool StoredResource::offers(std::string_view action_id) const {
  if (!actions) return false;
  for (const auto& a : *actions)
    if (a.id == action_id) return true;
  return false;
}

const StoredResource* ResourceMap::find(std::string_view id) const {
  for (const auto& block : blocks) {
    auto it = block->resources.find(id);
    // The pointer leads into the block, so it is good only while something keeps that block alive.
    if (it != block->resources.end()) return &it->second;
  }
  return nullptr;
}

size_t ResourceMap::size() const {
  size_t n = 0;
  for (const auto& block : blocks) n += block->resources.size();
  return n;
}

std::string IndexSignature::text() const {
  std::string out;
  out.reserve(head.size() + (catalog ? catalog->size() : 0) + tail.size());
  out.append(head);
  if (catalog) out.append(*catalog);
  out.append(tail);
  return out;
}

std::shared_ptr<SearchRegistry> SearchRegistry::create() {
  return std::shared_ptr<SearchRegistry>(new SearchRegistry());
}

std::optional<brem_actions::ActionResource> SearchRegistry::resource_by_id(
    std::string_view id) const {
  std::shared_lock lock(mu_);
  if (const StoredResource* r = resources_.find(id)) return r->with_id(id);
  return std::nullopt;
}

std::optional<brem_actions::ActionResource> SearchRegistry::resolve_action(
    std::string_view id, std::string_view action_id) const {
  std::shared_lock lock(mu_);
  // The lock must stay held until with_id has made its copy: a store in between could free the
  // block this points into.
  const StoredResource* r = resources_.find(id);
  if (!r || !r->offers(action_id)) return std::nullopt;
  return r->with_id(id);
}

std::optional<brem_ui::SearchCatalog> SearchRegistry::catalog() const {
  std::shared_lock lock(mu_);
  return search_catalog_;
}

std::optional<std::string> SearchRegistry::signature() const {
  std::optional<IndexSignature> copy;
  {
    // Copying shares the catalog's run through its pointer; the long text is joined only after the
    // lock is released.
    std::shared_lock lock(mu_);
    copy = signature_;
  }
  if (!copy) return std::nullopt;
  return copy->text();
}

SearchRegistry::Published SearchRegistry::published() const {
  std::shared_lock lock(mu_);
  return Published{signature_, search_catalog_, resources_};
}

bool SearchRegistry::is_current(std::string_view head, std::string_view tail,
                                uint64_t catalog_revision) const {
  std::shared_lock lock(mu_);
  // The catalog's run is compared by revision alone, which spares building its text but relies on
  // every catalog change counting the revision up.
  return search_catalog_ && signature_ && signature_->catalog_revision == catalog_revision &&
         signature_->head == head && signature_->tail == tail;
}

void SearchRegistry::store(IndexSignature signature, ResourceMap resources,
                           brem_ui::SearchCatalog catalog) {
  // What is replaced is freed after the lock is released.
  std::optional<IndexSignature> old_signature;
  ResourceMap old_resources;
  std::optional<brem_ui::SearchCatalog> old_catalog;
  // Declared after the three old values because locals are destroyed in reverse order: the lock
  // goes first, then what was replaced.
  std::unique_lock lock(mu_);
  old_signature = std::exchange(signature_, std::move(signature));
  old_resources = std::exchange(resources_, std::move(resources));
  old_catalog = std::exchange(search_catalog_, std::move(catalog));
}

}  // namespace cobble
