// What the index publishes: each kind of entry with its resource, actions,
// texts and link, in order; which entries exist in which state; duplicated
// ids; and that a rebuild reuses what did not change without showing it.
#include <gtest/gtest.h>

#include "index_fixture.hpp"
#include "search_index/action_closures.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_actions::ActionResource;

// The connection's id as text. Payloads and "connection:" ids carry it as it is, the path ids in
// hex.
const std::string S = kShop.to_string();

// Written out here so that expected ids do not come from the encoder under test. The bytes are
// read as unsigned char because a plain char may be negative from 0x80 on and would then index
// before the table: 0xC3, the first byte of "é", gives "c3".
std::string hex(std::string_view text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// The text the entry is found by, as handed to the catalog.
std::string search_text_of(const SearchRegistry& registry, const std::string& id) {
  for (const auto& b : stored(registry).blocks)
    for (const auto& e : b->all_entries())
      if (e.resource_id == id) return e.search_text;
  // A text that no entry has, so a missing entry fails the comparison and says why.
  return "(no entry)";
}

// A registry filled by one refresh, with lookups that report a missing id as a test failure and
// carry on with an empty value, so that one missing entry does not stop the remaining checks.
struct Published {
  std::shared_ptr<SearchRegistry> registry = SearchRegistry::create();

  Published(const Session& session, const docstore::Document& doc, bool backed) {
    // No value means that the refresh had no error to report. This must be EXPECT, since gtest's
    // ASSERT macros return from the function and cannot be used in a constructor.
    EXPECT_EQ(refresh_search_index(registry, session, doc, backed), std::nullopt);
  }
  const brem_ui::SearchHit& hit(const std::string& id) {
    // The reference returned points into `hits`, which the next call of hit() fills anew, so it
    // must not be kept across calls. resource() leaves `hits` alone.
    hits = published(*registry);
    for (const auto& h : hits)
      if (h.resource_id == id) return h;
    ADD_FAILURE() << "no entry " << id;
    // Static, so that the reference returned after a failure still refers to something.
    static brem_ui::SearchHit none;
    return none;
  }
  ActionResource resource(const std::string& id) {
    auto r = registry->resource_by_id(id);
    if (!r) ADD_FAILURE() << "no resource " << id;
    return r.value_or(ActionResource());
  }
  std::vector<brem_ui::SearchHit> hits;
};

TEST(IndexEntries, PathIdsEncodeEachSegmentInHex) {
  // Each segment is encoded byte by byte: "ab" is 61 62 and "7" is 37. A slash inside a name
  // becomes 2f and cannot be taken for a separator, and an empty segment leaves just its slash, so
  // the number of segments stays readable.
  EXPECT_EQ(path_id("query-result", {"ab", "7"}), "query-result/6162/37");
  EXPECT_EQ(path_id("transaction", {S}), "transaction/" + hex(S));
  // A UUID is 36 characters as text, and each takes two hex digits.
  EXPECT_EQ(hex(S).size(), 72u);
  EXPECT_EQ(path_id("column", {"é/", ""}), "column/c3a92f/");
}

TEST(IndexEntries, ConnectionsOfferRemoveAndRenameOnlyWhenDocumentBacked) {
  Session session = two_connections();
  // The second connection becomes the sample, to show that the flag makes no difference to the
  // actions: both connections offer the same ones in both states.
  session.connections[1].is_sample = true;
  docstore::Document doc;
  for (bool backed : {false, true}) {
    Published p(session, doc, backed);
    EXPECT_EQ(published_ids(*p.registry),
              (std::vector<std::string>{"connection:" + S, "connection:" + kLocal.to_string()}));
    const ConnectionConfig& shop = session.connections[0];
    const brem_ui::SearchHit& h = p.hit("connection:" + S);
    EXPECT_EQ(h.result.title, "shop");
    EXPECT_EQ(h.result.detail, shop.label());
    EXPECT_EQ(h.result.source, "Database");
    // A hit's link names one action of its own resource, here "connect".
    EXPECT_EQ(h.result.address(), (brem_actions::ActionAddress{"connection:" + S, "connect"}));

    ActionResource r = p.resource("connection:" + S);
    EXPECT_EQ(r.kind, "database.connection");
    EXPECT_EQ(r.label, "shop");
    EXPECT_EQ(payload_of(r, "connect"), op(CobbleOperation::Connect{S}));
    EXPECT_EQ(r.find("connect")->execution_kind, 1);
    EXPECT_EQ(r.find("connect")->prominence, 0);
    if (!backed) {
      EXPECT_EQ(action_ids(r), std::vector<std::string>{"connect"});
      // The sample too offers only connecting.
      EXPECT_EQ(action_ids(p.resource("connection:" + kLocal.to_string())),
                std::vector<std::string>{"connect"});
      continue;
    }
    EXPECT_EQ(action_ids(r), (std::vector<std::string>{"connect", "remove", "rename"}));
    EXPECT_EQ(action_ids(p.resource("connection:" + kLocal.to_string())),
              (std::vector<std::string>{"connect", "remove", "rename"}));
    EXPECT_TRUE(r.find("remove")->is_destructive);
    EXPECT_EQ(payload_of(r, "remove"), DbAction::remove_connection(kShop).to_json());
    const brem_actions::ActionSpec& rename = *r.find("rename");
    EXPECT_EQ(rename.input->label, "Connection name");
    // The current name is offered as the placeholder for the new one.
    EXPECT_EQ(rename.input->placeholder, "shop");
    EXPECT_EQ(rename.prominence, 0);
    EXPECT_TRUE(rename.inline_input);
    EXPECT_FALSE(rename.multiline_input);
    EXPECT_FALSE(rename.is_destructive);
    // The connection's id is already part of the action, and only the new name comes from the
    // caller, under the key "value".
    auto encoded = rename.invoke(brem_actions::ActionArgs().set("value", "warehouse"));
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, DbAction::rename_connection(kShop, "warehouse").encode());
  }
}

TEST(IndexEntries, ConnectedDatabaseInOrderWithItsActions) {
  Session session = connected_shop();
  // The generation becomes part of the result's id and of its payloads, so an action on result 4
  // cannot be mistaken for one on a later result.
  session.result = rows_result({1});
  session.result_generation = 4;
  // Only history of the active connection is published: entries 2 and 4 appear below and 3 does
  // not. They keep the order in which they were added.
  session.history.push_back({"SELECT 1", "1 rows · 1.0 ms", kShop, 2});
  session.history.push_back({"SELECT 9", "9 rows · 1.0 ms", kLocal, 3});  // another connection's
  session.history.push_back({"SELECT 4", "1 rows · 1.0 ms", kShop, 4});
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT * FROM top_albums");
  // Not document backed, yet the saved query below still offers "remove": the flag withholds
  // actions from connections only.
  Published p(session, doc, false);

  // The path ids are nested: a schema's path extends the connection's, a relation's the schema's
  // and a column's the relation's. Equal names in different places therefore get different ids, as
  // the two "title" columns do.
  const std::string u = "/" + hex(S);
  const std::string pub = u + "/" + hex("public");
  const std::string albums = pub + "/" + hex("albums");
  const std::string top = pub + "/" + hex("top_albums");
  // The order is part of what is checked: connections, the database, each schema with its
  // relations, every relation directly followed by its columns, then result, transaction, history
  // and saved queries.
  EXPECT_EQ(
      published_ids(*p.registry),
      (std::vector<std::string>{
          "connection:" + S, "connection:" + kLocal.to_string(), "database" + u + "/" + hex("shop"),
          "schema" + pub, "relation" + albums, "column" + albums + "/" + hex("album_id"),
          "column" + albums + "/" + hex("title"), "relation" + top,
          "column" + top + "/" + hex("title"), "query-result" + u + "/" + hex("4"),
          "transaction" + u, "query-history-entry" + u + "/" + hex("2"),
          "query-history-entry" + u + "/" + hex("4"), "saved-query:" + kQuery.to_string()}));

  // `link` is the action that the hit leads to and `text` is what the entry is found by. The text
  // may hold words that are not in the title: "albums" is also found by "public" or "Table".
  struct Expect {
    std::string id, kind, label, title, detail, link, text;
    std::vector<std::string> actions;
  };
  const std::string summary1 = summary(*session.result);
  const std::vector<Expect> expects = {
      {"database" + u + "/" + hex("shop"),
       "database.database",
       "shop",
       "shop",
       "Active database",
       "focus",
       "shop",
       {"focus"}},
      {"schema" + pub,
       "database.schema",
       "public",
       "public",
       "Schema in shop",
       "focus",
       "public",
       {"focus"}},
      {"relation" + albums,
       "database.table",
       "albums",
       "albums",
       "public.albums",
       "browse",
       "public albums Table",
       {"browse"}},
      {"relation" + top,
       "database.view",
       "top_albums",
       "top_albums",
       "public.top_albums",
       "browse",
       "public top_albums View",
       {"browse"}},
      {"column" + albums + "/" + hex("album_id"),
       "database.column",
       "album_id",
       "album_id",
       "public.albums · integer",
       "browse",
       "public albums album_id integer",
       {"browse"}},
      {"query-result" + u + "/" + hex("4"),
       "database.query-result",
       summary1,
       "Current query result",
       summary1,
       "show",
       "query result " + summary1,
       {"show", "export_csv"}},
      {"transaction" + u,
       "database.transaction",
       "Transaction",
       "Transaction",
       "Active database",
       "begin",
       "transaction begin commit rollback",
       {"begin", "commit", "rollback"}},
      {"query-history-entry" + u + "/" + hex("2"),
       "database.query-history-entry",
       "Query 2 · 1 rows · 1.0 ms",
       "Query 2 · 1 rows · 1.0 ms",
       "Local only — never shared with collaborators",
       "run",
       "query 2 1 rows · 1.0 ms",
       {"run"}},
      {"saved-query:" + kQuery.to_string(),
       "database.saved-query",
       "top",
       "top",
       "Collaborative saved query",
       "run",
       "top",
       {"run", "remove"}},
  };
  // Three views of one entry are compared: the published hit, the resource with its actions and
  // the search text as stored. All three must be reachable by the same id.
  for (const Expect& e : expects) {
    const brem_ui::SearchHit& h = p.hit(e.id);
    EXPECT_EQ(h.result.title, e.title) << e.id;
    EXPECT_EQ(h.result.detail, e.detail) << e.id;
    EXPECT_EQ(h.result.address(), (brem_actions::ActionAddress{e.id, e.link})) << e.id;
    ActionResource r = p.resource(e.id);
    EXPECT_EQ(r.kind, e.kind) << e.id;
    EXPECT_EQ(r.label, e.label) << e.id;
    EXPECT_EQ(action_ids(r), e.actions) << e.id;
    EXPECT_EQ(search_text_of(*p.registry, e.id), e.text) << e.id;
  }

  // Payloads, execution kinds and marks.
  struct Action {
    std::string id, action, payload;
    uint8_t kind;
    bool destructive;
  };
  const std::vector<Action> actions = {
      {"database" + u + "/" + hex("shop"), "focus",
       op(CobbleOperation::FocusCatalog{S, std::nullopt}), 2, false},
      {"schema" + pub, "focus", op(CobbleOperation::FocusCatalog{S, "public"}), 2, false},
      {"relation" + albums, "browse", op(CobbleOperation::BrowseTable{S, "public", "albums"}), 1,
       false},
      // A column browses its table.
      {"column" + albums + "/" + hex("title"), "browse",
       op(CobbleOperation::BrowseTable{S, "public", "albums"}), 1, false},
      {"query-result" + u + "/" + hex("4"), "show", op(CobbleOperation::ShowResult{S, 4}), 2,
       false},
      {"query-result" + u + "/" + hex("4"), "export_csv", op(CobbleOperation::ExportCsv{S, 4}), 1,
       false},
      {"transaction" + u, "begin", op(CobbleOperation::RunQuery{S, "BEGIN"}), 1, false},
      {"transaction" + u, "commit", op(CobbleOperation::RunQuery{S, "COMMIT"}), 1, true},
      {"transaction" + u, "rollback", op(CobbleOperation::RunQuery{S, "ROLLBACK"}), 1, true},
      {"query-history-entry" + u + "/" + hex("4"), "run", op(CobbleOperation::RunHistory{S, 4}), 1,
       true},
      {"saved-query:" + kQuery.to_string(), "run",
       op(CobbleOperation::RunQuery{S, "SELECT * FROM top_albums"}), 1, true},
      {"saved-query:" + kQuery.to_string(), "remove", DbAction::remove_query(kQuery).to_json(), 0,
       true},
  };
  for (const Action& a : actions) {
    ActionResource r = p.resource(a.id);
    const brem_actions::ActionSpec* spec = r.find(a.action);
    // ASSERT, because the lines below dereference the pointer.
    ASSERT_NE(spec, nullptr) << a.id << " " << a.action;
    EXPECT_EQ(spec->payload->payload, a.payload) << a.id << " " << a.action;
    EXPECT_EQ(spec->execution_kind, a.kind) << a.id << " " << a.action;
    EXPECT_EQ(spec->is_destructive, a.destructive) << a.id << " " << a.action;
  }
  EXPECT_EQ(p.resource("relation" + albums).find("browse")->prominence, 0);

  // The history group is a resource without an entry.
  auto group = p.registry->resource_by_id("query-history" + u);
  // The list of published ids above does not contain it, so it can be reached only by asking the
  // registry for the id.
  ASSERT_TRUE(group);
  EXPECT_EQ(group->kind, "database.query-history");
  EXPECT_EQ(group->label, "Local query history");
  EXPECT_TRUE(group->actions.empty());
}

TEST(IndexEntries, WhatExistsInWhichState) {
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT 1");
  const std::string u = "/" + hex(S);
  struct Case {
    const char* name;
    std::function<void(Session&)> set;
    // 3 are the two connections and the saved query. A live connection adds 7 for the catalog
    // (database, schema, 2 relations, 3 columns) and 1 for the transaction, and a result adds one
    // more.
    size_t entries;
    // The connection id in the saved query's "run" payload. It is still the active connection's
    // when that is not connected, and empty when `active` is 2, past the end of the two
    // connections.
    std::string saved_run_connection;
  };
  const std::vector<Case> cases = {
      {"not connected", [](Session& s) { s.connected = false; }, 3, S},
      {"no active connection", [](Session& s) { s.active = 2; }, 3, ""},
      {"connected, no result", [](Session&) {}, 3 + 7 + 1, S},
      {"a result without rows",
       [](Session& s) {
         s.result = affected_result(2);
         s.result_generation = 1;
       },
       3 + 7 + 2, S},
  };
  for (const Case& c : cases) {
    Session session = connected_shop();
    c.set(session);
    Published p(session, doc, true);
    EXPECT_EQ(published(*p.registry).size(), c.entries) << c.name;
    EXPECT_EQ(payload_of(p.resource("saved-query:" + kQuery.to_string()), "run"),
              op(CobbleOperation::RunQuery{c.saved_run_connection, "SELECT 1"}))
        << c.name;
    if (session.result) {
      // A result that only counts affected rows has nothing to export, so "export_csv" is missing.
      EXPECT_EQ(action_ids(p.resource("query-result" + u + "/" + hex("1"))),
                std::vector<std::string>{"show"})
          << c.name;
    }
  }
}

TEST(IndexEntries, AnEmptyDatabaseNameReadsConnectedDatabase) {
  Session session = connected_shop();
  session.connections[0].database = "";
  docstore::Document doc;
  Published p(session, doc, false);
  // The replacement text is used in the id as well as in the title, so anything that refers to
  // this entry must build the id from the replacement and not from the empty name.
  const std::string id = path_id("database", {S, "Connected database"});
  EXPECT_EQ(p.hit(id).result.title, "Connected database");
  EXPECT_EQ(p.resource(id).label, "Connected database");
  EXPECT_EQ(p.hit(path_id("schema", {S, "public"})).result.detail, "Schema in Connected database");
}

TEST(IndexEntries, ADuplicatedIdKeepsItsFirstEntryAndPublishes) {
  Session session = connected_shop();
  // Now the connections, the "albums" tables and the saved queries each have a pair with equal
  // ids. The first of each pair has to win, and the refresh must still succeed.
  session.connections[1].id = kShop;  // two saved connections with one UUID
  session.connections[1].name = "shop copy";
  session.catalog.edit()[0].tables.push_back(table("albums", {col("extra", "text")}));
  docstore::Document doc;
  save_query(doc, kQuery, "first", "SELECT 1");
  // A second entry with the same id, as another writer of the document may add.
  auto list = *saved_queries_list_obj(doc);
  auto entry = doc.insert_object(list, doc.length(list), docstore::ObjType::Map);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(doc.put(*entry, "id", docstore::Scalar::str(kQuery.to_string())));
  ASSERT_TRUE(doc.put(*entry, "name", docstore::Scalar::str("second")));
  ASSERT_TRUE(doc.put(*entry, "sql", docstore::Scalar::str("SELECT 2")));
  doc.commit();
  // The reader returns both entries, so dropping the second one is left to the index.
  ASSERT_EQ(read_saved_queries(doc).size(), 2u);

  Published p(session, doc, true);
  EXPECT_EQ(p.resource("connection:" + S).label, "shop");
  EXPECT_EQ(p.hit("saved-query:" + kQuery.to_string()).result.title, "first");
  EXPECT_EQ(payload_of(p.resource("saved-query:" + kQuery.to_string()), "run"),
            op(CobbleOperation::RunQuery{S, "SELECT 1"}));
  std::vector<std::string> ids = published_ids(*p.registry);
  // Counted in the published list, since a lookup by id would find the first entry even if a
  // second one had been published.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "connection:" + S), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), path_id("relation", {S, "public", "albums"})), 1);
  // The second "albums" adds only its own column, browsing the same table.
  const std::string extra = path_id("column", {S, "public", "albums", "extra"});
  EXPECT_EQ(payload_of(p.resource(extra), "browse"),
            op(CobbleOperation::BrowseTable{S, "public", "albums"}));
}

TEST(IndexEntries, RebuildsReuseTheCatalogBlockAndMatchAFreshBuild) {
  Session session = connected_shop();
  docstore::Document doc;
  save_query(doc, kQuery, "top", "SELECT 1");
  auto registry = SearchRegistry::create();
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  // The entries made from the catalog are in the block at position 1. The comparisons below are
  // between pointers, so equal means the same block and not just equal contents.
  auto catalog_block = [&] { return stored(*registry).blocks.at(1); };
  // Flattens the blocks into the fields that make up an entry, so two indexes can be compared by
  // content even where their blocks are different objects.
  auto entries = [](const ResourceMap& map) {
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> out;
    for (const auto& b : map.blocks)
      for (const auto& e : b->all_entries())
        out.emplace_back(e.resource_id, e.search_text, e.result.title, e.result.link);
    return out;
  };
  // Run after every step: an index put together from reused blocks must not differ from one built
  // from nothing for the same session and document.
  auto check_fresh = [&](const char* when) {
    ResourceMap fresh = build_search_index(session, read_saved_queries(doc), false);
    ResourceMap now = stored(*registry);
    EXPECT_EQ(entries(now), entries(fresh)) << when;
    EXPECT_EQ(now.size(), fresh.size()) << when;
    // The signature stored, made with the catalog's items of the last
    // publication, is the one written out from scratch.
    EXPECT_EQ(registry->signature(), index_signature(session, doc, false)) << when;
  };
  auto first = catalog_block();

  // The document and the result change; the catalog's block stays.
  save_query(doc, kQuery, "top", "SELECT 2");
  session.result = rows_result({1});
  session.result_generation = 1;
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  EXPECT_EQ(catalog_block(), first);
  check_fresh("after a document change");

  // A catalog read again with the same names and types gives the same
  // entries, now made from the catalog read last, so the one before can go.
  Catalog again = session.catalog;
  // The row count is in none of the entries' texts, so changing it alone leaves the entries equal.
  again[0].tables[0].row_count = 99;
  session.catalog = again;
  // The tests raise the revision by hand whenever they change the catalog itself.
  ++session.catalog_revision;
  session.history.push_back({"UPDATE albums SET title = title", "1 rows affected", kShop, 2});
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  ASSERT_TRUE(catalog_block()->catalog);
  // The block must refer to the very catalog the session holds now, not merely to an equal one.
  EXPECT_TRUE(catalog_block()->catalog->catalog().same_as(session.catalog));
  check_fresh("after the same catalog read again");
  // Taken again because the last refresh may have put another block in its place, and the next
  // check needs the one now stored.
  first = catalog_block();

  // A new column, a renamed database or another connection build it anew.
  session.catalog.edit()[0].tables[1].columns.push_back(col("rating", "integer"));
  ++session.catalog_revision;
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  EXPECT_NE(catalog_block(), first);
  check_fresh("after a new column");
  auto second = catalog_block();
  // The revision stays the same here. The database's name is part of its entry's id and of the
  // schema's detail, so a block reused on the strength of the revision alone would show the old
  // name.
  session.connections[0].database = "shop2";
  ASSERT_EQ(refresh_search_index(registry, session, doc, false), std::nullopt);
  EXPECT_NE(catalog_block(), second);
  check_fresh("after a new database label");
  // The column added one step earlier is still there after the rebuild, and its id is unchanged
  // because a column's path does not contain the database's name.
  EXPECT_TRUE(registry->resource_by_id(path_id("column", {S, "public", "top_albums", "rating"})));
}

}  // namespace
}  // namespace cobble
