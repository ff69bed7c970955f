/*
 * Answers each search call from a handle to the published catalog taken at the start of that call,
 * so a publication arriving midway does not change what the call reads. Before the first
 * publication the searches come back empty and no cursor is current. Resolving goes to the
 * registry's resources instead.
 */
#include "search_index/search_provider.hpp"

#include <algorithm>

namespace cobble {

std::optional<uint64_t> DatabaseSearchProvider::stats() const {
  auto catalog = registry_->catalog();
  if (!catalog) return std::nullopt;
  return catalog->stats().entries;
}

bool DatabaseSearchProvider::cursor_is_current(const brem_ui::SearchCursor& cursor) const {
  auto catalog = registry_->catalog();
  return catalog && catalog->cursor_is_current(cursor);
}

std::vector<brem_ui::SearchHit> DatabaseSearchProvider::first_page(std::string_view query) const {
  return query_page(query, kSearchPageLimit);
}

std::vector<brem_ui::SearchHit> DatabaseSearchProvider::query_page(std::string_view query,
                                                                   size_t count) const {
  // The hits of query_page_raw(query, none, count, min(count, limit)), found
  // without counting every match.
  auto catalog = registry_->catalog();
  if (!catalog) return {};
  // A count of 1000 asks for 256 hits, while a count of 20 is passed on as it is.
  return catalog->query_hits(query, std::min(count, kSearchPageLimit));
}

brem_ui::SearchPage DatabaseSearchProvider::query_page_raw(
    std::string_view query, std::optional<brem_ui::SearchCursor> cursor, size_t count,
    size_t page_limit) const {
  auto catalog = registry_->catalog();
  if (!catalog) return {};
  return catalog->query_page(query, cursor, count, page_limit);
}

std::optional<brem_actions::ActionResource> DatabaseSearchProvider::resolve(
    std::string_view resource_id, std::string_view action_id) const {
  // Yields nothing when the id is unknown or its resource does not offer the action.
  return registry_->resolve_action(resource_id, action_id);
}

}  // namespace cobble
