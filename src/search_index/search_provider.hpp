// The search provider the root widget hands the toolkit: it answers the
// toolkit's search from the registry's published catalog and resolves hits
// to the registry's resources. Thread-safe; it holds nothing but its handle
// to the registry, and it calls the catalog without holding the registry's
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/services/search_catalog.hpp"
#include "search_index/search_registry.hpp"

namespace cobble {

// No page holds more hits than this.
inline constexpr size_t kSearchPageLimit = 256;

class DatabaseSearchProvider final : public brem_ui::SearchProvider {
 public:
  explicit DatabaseSearchProvider(std::shared_ptr<const SearchRegistry> registry)
      : registry_(std::move(registry)) {}

  std::string label() const override { return "Database"; }
  // The published catalog's entry count; none before the first publication.
  std::optional<uint64_t> stats() const override;
  bool cursor_is_current(const brem_ui::SearchCursor& cursor) const override;
  std::vector<brem_ui::SearchHit> first_page(std::string_view query) const override;
  std::vector<brem_ui::SearchHit> query_page(std::string_view query, size_t count) const override;
  brem_ui::SearchPage query_page_raw(std::string_view query,
                                     std::optional<brem_ui::SearchCursor> cursor, size_t count,
                                     size_t page_limit) const override;
  std::optional<brem_actions::ActionResource> resolve(std::string_view resource_id,
                                                      std::string_view action_id) const override;

 private:
  std::shared_ptr<const SearchRegistry> registry_;
};

}  // namespace cobble
