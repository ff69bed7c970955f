// The search catalog's matching and paging over arbitrary bytes: the first
// line is the query, every further line an entry's search text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/services/search_catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view query = in.substr(0, nl);
  std::vector<brem_ui::SearchEntry> entries;
  while (nl != std::string_view::npos && entries.size() < 200) {
    in.remove_prefix(nl + 1);
    nl = in.find('\n');
    std::string text(in.substr(0, nl));
    std::string id = "e" + std::to_string(entries.size());
    entries.push_back(
        {id, text, brem_ui::SearchResult(text, "Fuzz", brem_actions::ActionAddress{id, "a"})});
    (void)brem_ui::match_score(query, text);
  }
  brem_ui::SearchCatalog cat("Fuzz");
  if (!cat.publish(std::move(entries))) __builtin_trap();  // ids are unique and links good
  std::optional<brem_ui::SearchCursor> cursor;
  size_t seen = 0, pages = 0;
  do {
    brem_ui::SearchPage p = cat.query_page(query, cursor, 7, 7);
    seen += p.hits.size();
    if (p.hits.size() > 7) __builtin_trap();
    cursor = p.next;
    if (++pages > 100) __builtin_trap();
  } while (cursor);
  if (seen != cat.query_page(query, std::nullopt, 1000, 1000).total) __builtin_trap();
  (void)cat.stats();
  return 0;
}
