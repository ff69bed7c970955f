/*
 * Applies database actions to shared documents and checks what they leave there, both as raw
 * entries and through the readers. Actions find their target by id inside a root list; removing
 * sets a flag rather than deleting the entry, so list lengths stay put and a later add or save can
 * bring the entry back. Many cases compare the revision, the pending state or the heads before and
 * after, since an action that changes nothing must not write anything.
 */
#include <gtest/gtest.h>

#include "actions/db_action.hpp"
#include "doc/doc_values.hpp"
#include "doc/shared_doc.hpp"
#include "doc_fixture.hpp"

namespace cobble {
namespace {

using namespace cobble::testing;

const std::string kId = "3f1c0e6e-7d62-4a51-9a0b-8f6f2c1d9e20";
const std::string kId2 = "7b0a5d4e-1c2f-4e3d-8a9b-0c1d2e3f4a5b";

DbAction add(const std::string& id, const std::string& name, const std::string& host = "h") {
  return DbAction::AddConnection{id, name, "postgres", host, 5432, "d", "u", ""};
}

// A failed ASSERT here returns from this helper only, so the calling test records the failure and
// carries on.
void apply(Document& doc, const DbAction& a) {
  auto r = a.apply(doc);
  ASSERT_TRUE(r) << a.debug_text() << ": " << r.error().message;
}

// The map at `index` of the root list `key`.
ObjId entry(const Document& doc, const char* key, size_t index) {
  // The two dereferences unwrap the lookup's result and the value inside it, and object() must
  // then yield an object. The key and index therefore have to exist and hold objects before this
  // is called.
  ObjId list = (**doc.get(ROOT, key)).object()->id;
  return (**doc.get(list, index)).object()->id;
}

// Each call starts with an empty id memory. That suits these tests because their entries have
// valid ids; generated ids would differ from call to call.
std::vector<ConnectionConfig> connections(const Document& doc) {
  FreshConnectionIds fresh;
  return read_connections(doc, fresh);
}

TEST(Apply, AddConnectionOnAnEmptyDocumentWritesTheWholeEntry) {
  Document doc;
  apply(doc, DbAction::AddConnection{kId, "Prod", "mysql", "db", 3306, "shop", "app", "/f"});
  ObjId list = *connections_list_obj(doc);
  ASSERT_EQ(doc.length(list), 1u);
  ObjId e = entry(doc, "connections", 0);
  // The key list includes "removed", so a new entry states explicitly that it is present instead
  // of leaving the flag out.
  EXPECT_EQ(doc.keys(e), (std::vector<std::string>{"id", "name", "engine", "host", "port",
                                                   "database", "user", "file_path", "removed"}));
  EXPECT_EQ(get_scalar(doc, e, "port"), Scalar::i64(3306));
  EXPECT_EQ(get_bool(doc, e, "removed"), false);
  EXPECT_EQ(get_string(doc, e, "file_path"), "/f");
  auto read = connections(doc);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "Prod");
  EXPECT_EQ(read[0].engine, EngineKind::Mysql);
}

TEST(Apply, RemovalsAndRenamesOfNothingWriteNothing) {
  Document doc;
  apply(doc, DbAction::RemoveConnection{kId});
  apply(doc, DbAction::RenameConnection{kId, "x"});
  apply(doc, DbAction::RemoveQuery{kId});
  // No root key at all shows that the list itself is not created just to look for something in it.
  EXPECT_TRUE(doc.keys(ROOT).empty());
  EXPECT_FALSE(doc.has_pending());

  // The list is there, the id is not.
  apply(doc, add(kId, "Prod"));
  // The revision moves with each write, even before a commit, so an equal value afterwards proves
  // that nothing was written.
  uint64_t rev = doc.revision();
  apply(doc, DbAction::RemoveConnection{kId2});
  apply(doc, DbAction::RenameConnection{kId2, "x"});
  EXPECT_EQ(doc.revision(), rev);
}

TEST(Apply, ConnectionLifecycleKeepsOneEntry) {
  Document doc;
  apply(doc, add(kId, "Prod", "db1"));
  // Committing first leaves nothing pending, so the next commit can return true only if the second
  // add wrote something.
  ASSERT_TRUE(doc.commit());
  auto heads = doc.get_heads();

  // A second add with other values only makes sure it is not removed.
  apply(doc, add(kId, "Other", "db2"));
  EXPECT_FALSE(doc.commit());
  EXPECT_EQ(doc.get_heads(), heads);
  ASSERT_EQ(doc.length(*connections_list_obj(doc)), 1u);
  EXPECT_EQ(connections(doc)[0].name, "Prod");

  apply(doc, DbAction::RemoveConnection{kId});
  EXPECT_TRUE(connections(doc).empty());
  apply(doc, DbAction::RemoveConnection{kId});  // already removed: nothing more
  // Renaming a removed connection renames it and leaves it removed.
  apply(doc, DbAction::RenameConnection{kId, "Renamed"});
  EXPECT_TRUE(connections(doc).empty());
  EXPECT_EQ(get_string(doc, entry(doc, "connections", 0), "name"), "Renamed");

  // Adding it again brings back the stored values, not the new ones.
  apply(doc, add(kId, "New name", "db3"));
  // The name comes from the rename made while the entry was removed, and the host from the very
  // first add; "db2" and "db3" were never stored.
  auto read = connections(doc);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "Renamed");
  EXPECT_EQ(read[0].host, "db1");
  EXPECT_EQ(doc.length(*connections_list_obj(doc)), 1u);
}

TEST(Apply, RenameWritesTheNameOnce) {
  Document doc;
  apply(doc, add(kId, "Prod"));
  uint64_t rev = doc.revision();
  apply(doc, DbAction::RenameConnection{kId, "Staging"});
  apply(doc, DbAction::RenameConnection{kId, "Staging"});
  // Two renames to the same name count as one write, because the second finds the name already
  // stored.
  EXPECT_EQ(doc.revision(), rev + 1);
  EXPECT_EQ(connections(doc)[0].name, "Staging");
}

// Actions compare ids as stored text, while the readers parse them. The same UUID in two spellings
// therefore gives two entries whose parsed ids are equal.
TEST(Apply, IdsMatchAsExactText) {
  Document doc;
  apply(doc, add(kId, "lower"));
  std::string upper = kId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  uint64_t rev = doc.revision();
  apply(doc, DbAction::RemoveConnection{upper});
  apply(doc, DbAction::RenameConnection{upper, "x"});
  EXPECT_EQ(doc.revision(), rev);
  // The same UUID in upper case is another entry.
  apply(doc, add(upper, "upper"));
  auto read = connections(doc);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, read[1].id);
  EXPECT_EQ(read[1].name, "upper");
}

// Removing and renaming leave a root value of the wrong kind alone, but adding and saving replace
// it with a list, because they need somewhere to put the entry.
TEST(Apply, RootKeysOfTheWrongKind) {
  Document doc;
  (void)doc.put(ROOT, "connections", s("junk"));
  (void)doc.put(ROOT, "saved_queries", Scalar::i64(3));
  uint64_t rev = doc.revision();
  apply(doc, DbAction::RemoveConnection{kId});
  apply(doc, DbAction::RenameConnection{kId, "x"});
  apply(doc, DbAction::RemoveQuery{kId});
  EXPECT_EQ(doc.revision(), rev);
  EXPECT_EQ(get_string(doc, ROOT, "connections"), "junk");

  apply(doc, add(kId, "Prod"));
  apply(doc, DbAction::SaveQuery{kId, "q", "SELECT 1"});
  EXPECT_EQ(doc.length(*connections_list_obj(doc)), 1u);
  EXPECT_EQ(doc.length(*saved_queries_list_obj(doc)), 1u);
  EXPECT_EQ(connections(doc).size(), 1u);
}

// Saving differs from adding a connection: under a known id it overwrites the stored name and SQL,
// where an add keeps the old values.
TEST(Apply, SavedQueriesAppendAndComeBack) {
  Document doc;
  apply(doc, DbAction::SaveQuery{kId, "Top artists", "SELECT 1"});
  ObjId e = entry(doc, "saved_queries", 0);
  EXPECT_EQ(doc.keys(e), (std::vector<std::string>{"id", "name", "sql", "removed"}));
  apply(doc, DbAction::SaveQuery{kId2, "Top artists", "SELECT 2"});  // same name, fresh id
  auto q = read_saved_queries(doc);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].sql, "SELECT 1");
  EXPECT_EQ(q[1].sql, "SELECT 2");

  apply(doc, DbAction::RemoveQuery{kId});
  ASSERT_EQ(read_saved_queries(doc).size(), 1u);
  // Saving under a removed id brings it back, rewritten, in its old place.
  apply(doc, DbAction::SaveQuery{kId, "Renamed", "SELECT 3"});
  q = read_saved_queries(doc);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].name, "Renamed");
  EXPECT_EQ(q[0].sql, "SELECT 3");
  EXPECT_EQ(doc.length(*saved_queries_list_obj(doc)), 2u);

  // The same save again writes nothing.
  ASSERT_TRUE(doc.commit());
  apply(doc, DbAction::SaveQuery{kId, "Renamed", "SELECT 3"});
  EXPECT_FALSE(doc.has_pending());
}

// The document keeps 70000 unchanged, and only the reader narrows it to 16 bits. Out of range
// gives 0, not the wrapped value 4464 (70000 - 65536).
TEST(Apply, WidePortIsStoredAsGivenAndReadAsDefault) {
  Document doc;
  apply(doc, DbAction::AddConnection{kId, "p", "postgres", "h", 70000, "", "", ""});
  EXPECT_EQ(get_scalar(doc, entry(doc, "connections", 0), "port"), Scalar::i64(70000));
  EXPECT_EQ(connections(doc)[0].port, 0);
}

TEST(Apply, EntriesThatAreNotMapsAreNeverTargets) {
  Document doc;
  // The list gets a plain string equal to the id. The removal must pass over it, and the save must
  // append a new map, taking the length from 1 to 2.
  ObjId list = root_list(doc, "saved_queries");
  (void)doc.insert(list, 0, s(kId));
  apply(doc, DbAction::RemoveQuery{kId});
  EXPECT_EQ(doc.length(list), 1u);
  apply(doc, DbAction::SaveQuery{kId, "q", "SELECT 1"});
  EXPECT_EQ(doc.length(list), 2u);
  ASSERT_EQ(read_saved_queries(doc).size(), 1u);
}

}  // namespace
}  // namespace cobble
