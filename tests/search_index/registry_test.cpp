// The registry and the provider: answers before and after publications, page
// limits, resolving, a failed publication, a provider asked in the middle of
// a publication, and readers on another thread while the index republishes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "index_fixture.hpp"
#include "search_index/search_provider.hpp"

namespace cobble {
namespace {

using namespace testing_support;

// The text form used inside resource ids, as in "connection:" + S. It can be built at namespace
// scope because kShop is defined earlier in the same translation unit, through the header, and is
// therefore initialized first.
const std::string S = kShop.to_string();

// The provider is built on a registry that has no catalog, so each call has to take its fallback:
// an empty list, false or nullopt.
TEST(SearchProvider, BeforeAnyPublicationAnswersNothing) {
  auto registry = SearchRegistry::create();
  DatabaseSearchProvider provider(registry);
  EXPECT_EQ(provider.label(), "Database");
  // The absent catalog shows as nullopt, not as a count of 0.
  EXPECT_EQ(provider.stats(), std::nullopt);
  EXPECT_FALSE(provider.cursor_is_current(brem_ui::SearchCursor{}));
  EXPECT_TRUE(provider.first_page("").empty());
  EXPECT_TRUE(provider.query_page("shop", 10).empty());
  EXPECT_TRUE(provider.query_page_raw("", std::nullopt, 10, 10).hits.empty());
  EXPECT_EQ(provider.resolve("connection:" + S, "connect"), std::nullopt);
  EXPECT_EQ(registry->resource_by_id("connection:" + S), std::nullopt);
  EXPECT_EQ(provider.scope_hint(), std::nullopt);
}

TEST(SearchProvider, PagesAreCappedAt256) {
  Session session = connected_shop();
  session.catalog.edit()[0].tables[0].columns.clear();
  for (int i = 0; i < 300; ++i)
    session.catalog.edit()[0].tables[0].columns.push_back(col("c" + std::to_string(i), "text"));
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  DatabaseSearchProvider provider(registry);
  EXPECT_EQ(provider.stats(), published(*registry).size());
  EXPECT_GT(*provider.stats(), 300u);
  struct Case {
    size_t count, hits;
  };
  for (Case c : {Case{1000, 256}, Case{256, 256}, Case{3, 3}, Case{0, 0}})
    EXPECT_EQ(provider.query_page("albums", c.count).size(), c.hits) << c.count;
  EXPECT_EQ(provider.first_page("albums").size(), 256u);

  // A cursor of this publication continues it; a later publication makes it stale.
  brem_ui::SearchPage page = provider.query_page_raw("albums", std::nullopt, 10, 10);
  ASSERT_TRUE(page.next);
  EXPECT_TRUE(provider.cursor_is_current(*page.next));
  EXPECT_EQ(provider.query_page_raw("albums", page.next, 10, 10).hits.size(), 10u);
  session.connected = false;
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  EXPECT_FALSE(provider.cursor_is_current(*page.next));
  EXPECT_TRUE(provider.query_page_raw("albums", page.next, 10, 10).hits.empty());
}

TEST(SearchProvider, ResolvesOnlyActionsTheResourceOffers) {
  Session session = connected_shop();
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, /*document_backed=*/false), std::nullopt);
  DatabaseSearchProvider provider(registry);
  const std::string connection = "connection:" + S;
  EXPECT_EQ(provider.resolve(connection, "rename"), std::nullopt);  // the demo offers no rename
  auto resolved = provider.resolve(connection, "connect");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->id, connection);
  EXPECT_EQ(resolved->actions.size(), 1u);

  // The history group is a resource of its own, yet resolve refuses both "run" and the empty
  // action name for it, while resource_by_id finds it. A nullopt from resolve therefore doesn't
  // prove that the resource is absent.
  const std::string group = path_id("query-history", {S});
  EXPECT_EQ(provider.resolve(group, "run"), std::nullopt);
  EXPECT_EQ(provider.resolve(group, ""), std::nullopt);
  EXPECT_TRUE(registry->resource_by_id(group));
  EXPECT_EQ(registry->resource_by_id("nothing"), std::nullopt);
}

TEST(SearchProvider, TwoProvidersSeeTheSamePublications) {
  Session session = two_connections();
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  // Both providers are built before the first publication. They follow the registry and not a
  // snapshot of it, so they need no rebuilding after a refresh.
  DatabaseSearchProvider a(registry), b(registry);
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  // The name is absent at first, so the hits found later can only come from the second
  // publication.
  EXPECT_TRUE(a.first_page("laptop").empty());
  EXPECT_TRUE(b.first_page("laptop").empty());
  session.connections[1].name = "laptop";
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  for (const DatabaseSearchProvider* p : {&a, &b}) {
    auto hits = p->first_page("laptop");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].result.title, "laptop");
  }
}

// A failure has to leave the signature, the catalog and the resources as they were, so searching
// and resolving go on with the earlier publication.
TEST(SearchRegistryPublish, ARefusedPublicationKeepsTheLastOne) {
  Session session = two_connections();
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  const auto signature = registry->signature();
  DatabaseSearchProvider provider(registry);

  // Two blocks that share an id: the publication is refused whole.
  ResourceMap bad = build_search_index(session, {}, true);
  // Repeating the first block puts the shop connection's id in twice, and that is the id the
  // failure message names.
  bad.blocks.push_back(bad.blocks.front());
  // Calling publish_search_index directly skips the signature comparison that refresh_search_index
  // makes, so the test can pass a signature and resources of its own.
  auto failure =
      publish_search_index(*registry, *registry->catalog(), IndexSignature("other"), bad);
  EXPECT_EQ(failure,
            "Database search index refresh failed: two search entries share the "
            "resource id \"connection:" +
                S + "\"");
  EXPECT_EQ(registry->signature(), signature);
  // The two entries are the two connections. The count, revision 1 and the resolvable "rename" all
  // still belong to the first publication.
  EXPECT_EQ(provider.stats(), 2u);
  EXPECT_EQ(registry->catalog()->stats().revision, 1u);
  EXPECT_TRUE(provider.resolve("connection:" + S, "rename"));

  // A first publication that fails stores nothing, not even its catalog.
  auto empty = SearchRegistry::create();
  // The return value is the failure text, so true here means that the publication was refused.
  EXPECT_TRUE(
      publish_search_index(*empty, brem_ui::SearchCatalog("Database"), IndexSignature("x"), bad));
  EXPECT_FALSE(empty->catalog());
  EXPECT_FALSE(empty->signature());
}

TEST(SearchRegistryPublish, ResolvingInTheMiddleOfAPublicationSeesTheOldResources) {
  // The catalog's content is replaced before the registry stores the new
  // resources: in between, a new entry's hit resolves to nothing and an
  // entry just gone still resolves to its old resource.
  Session session = two_connections();
  // The steps of a publication are done by hand here, so the test can look at the state between
  // them.
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  DatabaseSearchProvider provider(registry);

  // One connection leaves and another arrives, which gives both kinds of mismatch at once: "local"
  // is gone from the new content and "analytics" is new in it.
  session.connections.erase(session.connections.begin() + 1);
  session.connections.push_back(record(kQuery, "analytics", EngineKind::Mysql, "stats"));
  ResourceMap next = build_search_index(session, {}, true);
  std::vector<brem_ui::SearchEntryBlock> blocks;
  for (const auto& b : next.blocks) blocks.emplace_back(b, &b->entries);
  // This replaces the searchable content alone. The registry keeps its old resources until store()
  // runs below.
  ASSERT_TRUE(registry->catalog()->publish_blocks(blocks));

  ASSERT_EQ(provider.first_page("analytics").size(), 1u);
  // Code that resolves a hit it has just received must therefore be ready for nullopt.
  EXPECT_EQ(provider.resolve("connection:" + kQuery.to_string(), "connect"), std::nullopt);
  EXPECT_TRUE(provider.resolve("connection:" + kLocal.to_string(), "connect"));

  // Storing the new resources ends the gap, and both answers turn around.
  registry->store(IndexSignature("next"), next, *registry->catalog());
  EXPECT_TRUE(provider.resolve("connection:" + kQuery.to_string(), "connect"));
  EXPECT_EQ(provider.resolve("connection:" + kLocal.to_string(), "connect"), std::nullopt);
}

TEST(SearchRegistryThreads, ProvidersReadWhileTheWindowThreadRepublishes) {
  Session session = connected_shop();
  for (int i = 0; i < 50; ++i)
    session.catalog.edit()[0].tables.push_back(
        table("t" + std::to_string(i), {col("id", "integer")}));
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([provider = DatabaseSearchProvider(registry), &stop, &torn, &reads] {
    const std::string connection = "connection:" + S;
    while (!stop.load()) {
      // Every publication holds the connection entry, linked to "connect".
      auto hits = provider.first_page("shop");
      bool found = false;
      for (const auto& h : hits)
        if (h.resource_id == connection) found = true;
      if (!found) ++torn;
      auto r = provider.resolve(connection, "connect");
      if (!r || r->find("connect") == nullptr) ++torn;
      (void)provider.stats();
      if (!hits.empty()) (void)provider.cursor_is_current(brem_ui::SearchCursor{});
      ++reads;
    }
  });
  for (int round = 0; round < 200 || reads.load() < 20; ++round) {
    save_query(doc, kQuery, "q", "SELECT " + std::to_string(round));
    if (round % 10 == 0) {
      session.catalog.edit()[0].tables[round % 50].columns.push_back(col("x", "text"));
      ++session.catalog_revision;
    }
    session.result = rows_result({round});
    session.result_generation = static_cast<uint64_t>(round);
    ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace cobble
