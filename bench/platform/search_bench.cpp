// Figures of the search catalog, at the size of a large database's catalog
// (20 000 entries: schemas, tables and their columns):
//  - Publish20k: indexing a whole publication;
//  - QueryPage20k_Cobble: one ranked page for a query as a user types it
//    (prefix, scattered letters, two words), against
//    QueryPage20k_Baseline: a plain case-insensitive substring filter over the
//    same texts, unranked; what ranking costs on top of filtering.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brem/utf8.hpp"
#include "brem_ui/services/search_catalog.hpp"

using namespace brem_ui;

namespace {

std::vector<SearchEntry> catalog_entries() {
  static const char* words[] = {"tracks", "albums",   "artists", "invoice", "customer", "employee",
                                "genre",  "playlist", "media",   "order",   "line",     "payment"};
  static const char* cols[] = {"id",       "name",         "created_at", "total", "unit_price",
                               "composer", "milliseconds", "bytes",      "email", "country"};
  std::vector<SearchEntry> out;
  for (int t = 0; out.size() < 20000; ++t) {
    std::string table = std::string(words[t % 12]) + "_" + std::to_string(t);
    std::string id = "relation/" + table;
    out.push_back({id, "public " + table + " Table",
                   SearchResult(table, "Database", brem_actions::ActionAddress{id, "browse"})});
    for (const char* c : cols) {
      std::string cid = "column/" + table + "/" + c;
      out.push_back({cid, "public " + table + " " + c + " integer",
                     SearchResult(c, "Database", brem_actions::ActionAddress{cid, "browse"})});
    }
  }
  return out;
}

const char* kQueries[] = {"tra", "trk cmp", "invoice_12 total", "milliseconds"};

void Publish20k(benchmark::State& state) {
  auto entries = catalog_entries();
  SearchCatalog cat("Database");
  for (auto _ : state) {
    auto copy = entries;
    auto r = cat.publish(std::move(copy));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(Publish20k)->Unit(benchmark::kMillisecond);

void QueryPage20k_Cobble(benchmark::State& state) {
  SearchCatalog cat("Database");
  if (!cat.publish(catalog_entries())) state.SkipWithError("publish failed");
  size_t i = 0;
  for (auto _ : state) {
    SearchPage p = cat.query_page(kQueries[i++ % 4], std::nullopt, 256, 256);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(QueryPage20k_Cobble)->Unit(benchmark::kMillisecond);

void QueryPage20k_Baseline(benchmark::State& state) {
  auto entries = catalog_entries();
  std::vector<std::string> lowered;
  for (auto& e : entries) lowered.push_back(brem::utf8::ascii_lower(e.search_text));
  size_t i = 0;
  for (auto _ : state) {
    std::string q = brem::utf8::ascii_lower(kQueries[i++ % 4]);
    std::vector<const SearchEntry*> hits;
    for (size_t k = 0; k < lowered.size(); ++k)
      if (lowered[k].find(q) != std::string::npos && hits.size() < 256) hits.push_back(&entries[k]);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(QueryPage20k_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
