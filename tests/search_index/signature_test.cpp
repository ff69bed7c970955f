// The index signature and when a refresh publishes: the exact text of small
// states, and that only a changed signature rebuilds.
#include <gtest/gtest.h>

#include "index_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

// Each text is framed as its byte length, a colon and the text, with nothing between two pieces:
// "heads:[]" has 8 bytes and becomes "8:heads:[]". The length prefix marks where a piece ends, so
// a name that itself holds a colon cannot be read as the start of the next piece. size() counts
// bytes, so the "·" in a summary adds two.
std::string items(std::initializer_list<std::string> texts) {
  std::string out;
  for (const std::string& t : texts) out += std::to_string(t.size()) + ":" + t;
  return out;
}

TEST(IndexSignature, EmptyWorkspacePublishesOnceAnEmptyCatalog) {
  Session session = Session::create();
  docstore::Document doc;
  // Written out by hand rather than through items(), so the framing itself is pinned too. The flag
  // alone changes the last piece, from 25 bytes with "true" to 26 with "false".
  EXPECT_EQ(index_signature(session, doc, true),
            "8:heads:[]27:active:None:connected:false25:connection-mutations:true");
  EXPECT_EQ(index_signature(session, doc, false),
            "8:heads:[]27:active:None:connected:false26:connection-mutations:false");

  auto registry = SearchRegistry::create();
  EXPECT_FALSE(registry->catalog());
  // A registry starts without a catalog, so even an empty workspace publishes on the first
  // refresh: revision 1 with 0 entries. nullopt is returned both when something was published and
  // when nothing was, so only the revision tells the two apart.
  EXPECT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  ASSERT_TRUE(registry->catalog());
  EXPECT_EQ(registry->catalog()->id(), "Database");
  EXPECT_EQ(registry->catalog()->stats().revision, 1u);
  EXPECT_EQ(registry->catalog()->stats().entries, 0u);
  EXPECT_EQ(registry->signature(), index_signature(session, doc, true));

  // The same state again: nothing is published.
  EXPECT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);
  EXPECT_EQ(registry->catalog()->stats().revision, 1u);
  // The other workspace's flag is part of the signature.
  EXPECT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  EXPECT_EQ(registry->catalog()->stats().revision, 2u);
}

TEST(IndexSignature, NamesEveryPartInOrder) {
  Session session = connected_shop();
  session.result = rows_result({1, 2});
  session.result_generation = 7;
  // The history is filled directly, without a worker. The generations 3 and 7 and the summaries
  // come back in the expected text, but the SQL of the two entries does not.
  session.history.push_back({"SELECT 1", "1 rows · 1.0 ms", kLocal, 3});
  session.history.push_back({"SELECT 2", "2 rows · 1.0 ms", kShop, 7});
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT * FROM top_albums");
  const auto heads = doc.get_heads();
  // The expected text puts one head between the brackets, so the test stops here if the document
  // has more or fewer.
  ASSERT_EQ(heads.size(), 1u);

  const ConnectionConfig& shop = session.connections[0];
  const ConnectionConfig& local = session.connections[1];
  const std::string expected = items({
      "heads:[" + heads[0].to_string() + "]",
      "active:Some(" + kShop.to_string() + "):connected:true",
      "connection:" + kShop.to_string() + ":shop:" + shop.label() + ":true",
      "connection:" + kLocal.to_string() + ":local:" + local.label() + ":false",
      "public",
      "relation:albums:Table",
      "column:album_id:integer",
      "column:title:text",
      "relation:top_albums:View",
      "column:title:text",
      "saved-query:" + kQuery.to_string() + ":top",
      "query-result:7:" + summary(*session.result),
      "history:" + kLocal.to_string() + ":3:1 rows · 1.0 ms",
      "history:" + kShop.to_string() + ":7:2 rows · 1.0 ms",
      "connection-mutations:false",
  });
  // The order counts as much as the content. The saved query appears with its id and name only; an
  // edit of its SQL reaches the signature through the document's heads at the front.
  EXPECT_EQ(index_signature(session, doc, false), expected);
}

TEST(IndexSignature, EveryChangeOfWhatEntriesShowRebuilds) {
  // Each change, made to the state the previous one left, must publish anew.
  Session session = connected_shop();
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT 1");
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt);

  // One step of a cumulative sequence; the name appears in the failure message.
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  // The lambdas capture by reference and run later, one after another, on the same session and
  // document. Reordering them changes the state each one starts from.
  const std::vector<Change> changes = {
      {"the saved query's SQL alone", [&] { save_query(doc, kQuery, "top", "SELECT 2"); }},
      {"a connection renamed", [&] { session.connections[1].name = "laptop"; }},
      {"a history entry of another connection",
       [&] {
         session.history.push_back({"SELECT 3", "1 rows", kLocal, 1});
       }},
      {"a new result", [&] { session.result = affected_result(3); }},
      {"a column's type",
       [&] {
         // The catalog is edited in place instead of going through set_catalog, so the step raises
         // catalog_revision itself.
         session.catalog.edit()[0].tables[0].columns[0].data_type = "bigint";
         ++session.catalog_revision;
       }},
      {"disconnected", [&] { session.connected = false; }},
      {"another active connection", [&] { session.active = 1; }},
      {"no active connection", [&] { session.active = 2; }},
  };
  uint64_t revision = registry->catalog()->stats().revision;
  // The last entry sets active to 2, which is past the end of the two connections and so means
  // none is active.
  for (const Change& c : changes) {
    c.apply();
    ASSERT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt) << c.name;
    // Exactly one more than before: a change must publish once, and the second refresh below must
    // find the signature unchanged and leave the revision alone.
    EXPECT_EQ(registry->catalog()->stats().revision, revision + 1) << c.name;
    revision = registry->catalog()->stats().revision;
    EXPECT_EQ(refresh_search_index(registry, session, doc, true), std::nullopt) << c.name;
    EXPECT_EQ(registry->catalog()->stats().revision, revision) << c.name << " (again)";
  }
}

}  // namespace
}  // namespace cobble
