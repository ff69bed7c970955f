#include "search_index/search_registry.hpp"

#include <mutex>
#include <utility>

namespace cobble {

const brem_actions::ActionResource* ResourceMap::find(std::string_view id) const {
  for (const auto& block : blocks) {
    auto it = block->resources.find(id);
    if (it != block->resources.end()) return &it->second;
  }
  return nullptr;
}

size_t ResourceMap::size() const {
  size_t n = 0;
  for (const auto& block : blocks) n += block->resources.size();
  return n;
}

std::shared_ptr<SearchRegistry> SearchRegistry::create() {
  return std::shared_ptr<SearchRegistry>(new SearchRegistry());
}

std::optional<brem_actions::ActionResource> SearchRegistry::resource_by_id(
    std::string_view id) const {
  std::shared_lock lock(mu_);
  if (const auto* r = resources_.find(id)) return *r;
  return std::nullopt;
}

std::optional<brem_actions::ActionResource> SearchRegistry::resolve_action(
    std::string_view id, std::string_view action_id) const {
  std::optional<brem_actions::ActionResource> found = resource_by_id(id);
  if (!found || !found->find(action_id)) return std::nullopt;
  return found;
}

std::optional<brem_ui::SearchCatalog> SearchRegistry::catalog() const {
  std::shared_lock lock(mu_);
  return search_catalog_;
}

std::optional<std::string> SearchRegistry::signature() const {
  std::shared_lock lock(mu_);
  return signature_;
}

std::optional<SearchRegistry::Published> SearchRegistry::published_unless(
    std::string_view signature) const {
  std::shared_lock lock(mu_);
  if (search_catalog_ && signature_ && *signature_ == signature) return std::nullopt;
  return Published{search_catalog_, resources_};
}

void SearchRegistry::store(std::string signature, ResourceMap resources,
                           brem_ui::SearchCatalog catalog) {
  // What is replaced is freed after the lock is released.
  std::optional<std::string> old_signature;
  ResourceMap old_resources;
  std::optional<brem_ui::SearchCatalog> old_catalog;
  std::unique_lock lock(mu_);
  old_signature = std::exchange(signature_, std::move(signature));
  old_resources = std::exchange(resources_, std::move(resources));
  old_catalog = std::exchange(search_catalog_, std::move(catalog));
}

}  // namespace cobble
