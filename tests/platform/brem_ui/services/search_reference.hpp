// The search catalog's matcher as it stood before it was given an index, the
// reference the indexed catalog is compared with: same ranking, same pages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/services/search_catalog.hpp"

namespace brem_ui::reference {

class ReferenceCatalog {
 public:
  explicit ReferenceCatalog(std::string id);
  const std::string& id() const;
  brem::Expected<void, SearchCatalogError> publish(std::vector<SearchEntry> entries);
  brem::Expected<void, SearchCatalogError> publish_blocks(std::vector<SearchEntryBlock> blocks);
  CatalogStats stats() const;
  bool cursor_is_current(const SearchCursor& cursor) const;
  SearchPage query_page(std::string_view query, std::optional<SearchCursor> cursor, size_t count,
                        size_t page_limit) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

std::optional<double> reference_match_score(std::string_view query, std::string_view text);

}  // namespace brem_ui::reference
