// The index built on its own thread: what it publishes is what a refresh on
// the window thread would; states asked for one after another leave the last
// one published; the catalog it indexes is the Session's own, never copied;
// and the catalog's entries, described on demand, find their own ids.
#include <gtest/gtest.h>

#include "index_fixture.hpp"
#include "search_index/catalog_entries.hpp"
#include "search_index/search_indexer.hpp"

namespace cobble {
namespace {

using namespace testing_support;

const std::string S = kShop.to_string();

std::vector<std::pair<std::string, std::string>> hits_of(const SearchRegistry& registry) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : published(registry)) out.emplace_back(h.resource_id, h.result.link);
  return out;
}

TEST(SearchIndexer, PublishesWhatARefreshOnTheWindowThreadWould) {
  Session session = connected_shop();
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT 1");
  for (bool backed : {false, true}) {
    auto threaded = SearchRegistry::create();
    {
      SearchIndexer indexer(threaded);
      EXPECT_EQ(indexer.refresh(session, doc, backed), std::nullopt);
      indexer.wait_idle();
      EXPECT_FALSE(indexer.busy());
      // Nothing changed: nothing is asked for again.
      EXPECT_EQ(indexer.refresh(session, doc, backed), std::nullopt);
      EXPECT_FALSE(indexer.busy());
    }
    auto inline_ = SearchRegistry::create();
    ASSERT_EQ(refresh_search_index(inline_, session, doc, backed), std::nullopt);
    EXPECT_EQ(threaded->signature(), inline_->signature());
    EXPECT_EQ(hits_of(*threaded), hits_of(*inline_));
    EXPECT_EQ(threaded->catalog()->stats().revision, 1u);
  }
}

TEST(SearchIndexer, StatesAskedForInARowLeaveTheLastPublished) {
  Session session = connected_shop();
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  SearchIndexer indexer(registry);
  for (int round = 0; round < 40; ++round) {
    save_query(doc, kQuery, "q" + std::to_string(round), "SELECT 1");
    if (round % 7 == 0) {
      session.catalog.edit()[0].tables.push_back(
          table("t" + std::to_string(round), {col("id", "integer")}));
      ++session.catalog_revision;
    }
    EXPECT_EQ(indexer.refresh(session, doc, false), std::nullopt);
  }
  indexer.wait_idle();
  EXPECT_EQ(registry->signature(), index_signature(session, doc, false));
  EXPECT_TRUE(registry->resource_by_id(path_id("relation", {S, "public", "t35"})));
  EXPECT_TRUE(registry->resource_by_id("saved-query:" + kQuery.to_string()));
}

TEST(SearchIndexer, IndexesTheSessionsCatalogWithoutCopyingIt) {
  Session session = connected_shop();
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  SearchIndexer indexer(registry);
  ASSERT_EQ(indexer.refresh(session, doc, false), std::nullopt);
  indexer.wait_idle();
  const ResourceMap map = stored(*registry);
  const IndexBlock* block = nullptr;
  for (const auto& b : map.blocks)
    if (b->catalog) block = b.get();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(block->catalog->catalog().same_as(session.catalog));
  // A change made on the window thread meanwhile is the Session's alone.
  session.catalog.edit()[0].tables[0].columns.push_back(col("rating", "integer"));
  EXPECT_FALSE(block->catalog->catalog().same_as(session.catalog));
  EXPECT_EQ(block->catalog->catalog()[0].tables[0].columns.size(), 2u);
}

TEST(SearchIndexer, LeavesABuildUnderWayAndDropsOneNotBegun) {
  // Ending while a large catalog is asked for must neither wait for ever nor
  // leave the thread behind.
  Session session = connected_shop();
  for (int i = 0; i < 2000; ++i)
    session.catalog.edit()[0].tables.push_back(
        table("t" + std::to_string(i), {col("id", "integer")}));
  docstore::Document doc;
  auto registry = SearchRegistry::create();
  {
    SearchIndexer indexer(registry);
    (void)indexer.refresh(session, doc, false);
    save_query(doc, kQuery, "q", "SELECT 1");
    (void)indexer.refresh(session, doc, false);
  }
  SUCCEED();
}

TEST(CatalogEntries, EveryEntryIsFoundByItsOwnIdAndOddIdsByNone) {
  Catalog catalog = {
      schema("public", {table("albums", {col("id", "integer"), col("title", "text")}),
                        table("albums", {col("id", "integer"), col("extra", "text")}),
                        table("pairs", {col("a", "text"), col("a", "text")})}),
      schema("public", {table("albums", {col("more", "text")}), table("late", {})}),
      schema("sales", {table("ÄÖ/%", {col("名前", "text")}, RelationKind::View)})};
  CatalogEntries entries(S, "shop", catalog);
  std::vector<std::string> ids;
  for (size_t i = 0; i < entries.size(); ++i) {
    ids.push_back(entries.resource_id(i));
    EXPECT_EQ(entries.find(ids.back()), i) << ids.back();
    EXPECT_EQ(entries.resource(i).id, ids.back());
    EXPECT_EQ(entries.result(i).address()->resource_id, ids.back());
  }
  // Each id once, the first entry that had it kept.
  const std::vector<std::string> want = {
      path_id("database", {S, "shop"}),
      path_id("schema", {S, "public"}),
      path_id("relation", {S, "public", "albums"}),
      path_id("column", {S, "public", "albums", "id"}),
      path_id("column", {S, "public", "albums", "title"}),
      path_id("column", {S, "public", "albums", "extra"}),
      path_id("relation", {S, "public", "pairs"}),
      path_id("column", {S, "public", "pairs", "a"}),
      path_id("column", {S, "public", "albums", "more"}),
      path_id("relation", {S, "public", "late"}),
      path_id("schema", {S, "sales"}),
      path_id("relation", {S, "sales", "ÄÖ/%"}),
      path_id("column", {S, "sales", "ÄÖ/%", "名前"}),
  };
  EXPECT_EQ(ids, want);
  const std::string album = path_id("relation", {S, "public", "albums"});
  std::string upper = album;
  upper.back() = 'F';
  for (const std::string& odd :
       {std::string("relation"), album + "/", album.substr(0, album.size() - 1), upper,
        path_id("relation", {kLocal.to_string(), "public", "albums"}),
        path_id("relation", {S, "public", "nope"}), path_id("database", {S, "other"}),
        path_id("column", {S, "public", "albums"}), std::string("connection:") + S})
    EXPECT_EQ(entries.find(odd), std::nullopt) << odd;
}

}  // namespace
}  // namespace cobble
