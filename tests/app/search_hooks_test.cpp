// The root widget's answers about resources and search, and the index's
// refresh at the end of each synchronisation.
#include <gtest/gtest.h>

#include "search_index/search_index.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

class SearchHooks : public CleanEnvironment {};

TEST_F(SearchHooks, ResourcePagesHoldTheWorkspaceOnlyFromTheStart) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  struct Case {
    size_t start, count, resources;
  };
  for (Case c : {Case{0, 5, 1}, Case{0, 1, 1}, Case{1, 5, 0}, Case{0, 0, 0}}) {
    auto page = app.action_resources_if(d->document(), {}, c.start, c.count);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->resources.size(), c.resources) << c.start << " " << c.count;
    if (c.resources) {
      EXPECT_EQ(page->resources[0].id, "database");
    }
    EXPECT_EQ(page->offset, 0u);
    EXPECT_EQ(page->total, 1u);
    EXPECT_EQ(page->revision, 0u);
    EXPECT_TRUE(page->complete);
  }
}

TEST_F(SearchHooks, ResourcesByIdComeFromTheWorkspaceThenTheIndex) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  EXPECT_FALSE(app.search_registry->catalog());  // no frame has run yet
  d->frame();
  app.search_indexer.wait_idle();  // the index is published off the window thread
  auto workspace = app.resource_by_id(d->document(), "database");
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->kind, "database.workspace");
  // The kind is no id.
  EXPECT_FALSE(app.resource_by_id(d->document(), "database.workspace"));
  const std::string sample = "connection:" + app.session.connections.at(0).id.to_string();
  auto connection = app.resource_by_id(d->document(), sample);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->kind, "database.connection");
}

TEST_F(SearchHooks, EachFrameLeavesTheIndexOfItsState) {
  for (const char* mode : {"", "--empty"}) {
    auto d =
        launch({.args = mode[0] ? std::vector<std::string>{mode} : std::vector<std::string>{}});
    // The first frame's writes (the editor's text) are committed after its
    // refresh: the next frame publishes their heads.
    d->frame();
    d->frame();
    CobbleApp& app = app_of(*d);
    app.search_indexer.wait_idle();  // the index is published off the window thread
    EXPECT_EQ(app.search_registry->signature(),
              index_signature(app.session, d->document(), !app.demo))
        << mode;

    // Two providers over the one registry see the same publications.
    auto providers = app.search_providers();
    auto more = app.search_providers();
    ASSERT_EQ(providers.size(), 1u);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_NE(providers[0], more[0]);
    EXPECT_EQ(providers[0]->label(), "Database");
    EXPECT_EQ(providers[0]->stats(), more[0]->stats()) << mode;
    EXPECT_EQ(providers[0]->stats(), app.search_registry->catalog()->stats().entries) << mode;
  }
}

TEST_F(SearchHooks, IdleFramesPublishNothing) {
  // The document-backed workspace starts with no connection at all: its
  // sync empties an empty catalog every frame, which must not count as a
  // change of the catalog.
  for (const char* mode : {"", "--empty"}) {
    SCOPED_TRACE(mode[0] ? mode : "demo");
    auto d =
        launch({.args = mode[0] ? std::vector<std::string>{mode} : std::vector<std::string>{}});
    d->frame();
    d->frame();  // publishes the heads of the first frame's writes
    CobbleApp& app = app_of(*d);
    app.search_indexer.wait_idle();  // the index is published off the window thread
    ASSERT_TRUE(app.search_registry->catalog());
    const uint64_t published = app.search_registry->catalog()->stats().revision;
    const std::optional<std::string> signature = app.search_registry->signature();
    for (int i = 0; i < 10; ++i) d->frame();
    app.search_indexer.wait_idle();
    EXPECT_EQ(app.search_registry->catalog()->stats().revision, published);
    EXPECT_EQ(app.search_registry->signature(), signature);
  }
}

}  // namespace
}  // namespace cobble
