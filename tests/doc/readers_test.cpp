/*
 * Builds documents by hand, often with values of the wrong kind, and checks how the readers turn
 * them into connections, saved queries and editor text. Reading is tolerant and leaves the
 * document untouched: an unusable field falls back to a default, and an unusable entry is skipped.
 * The one exception is a connection without a valid id, which gets a generated one kept in a
 * FreshConnectionIds object outside the document. The later cases cover the lookup by id, the
 * writes that happen only on a difference, and the editor text, whose accessor does create what is
 * missing.
 */
#include <gtest/gtest.h>

#include "doc/doc_values.hpp"
#include "doc/editor_text.hpp"
#include "doc/shared_doc.hpp"
#include "doc_fixture.hpp"

namespace cobble {
namespace {

using namespace cobble::testing;

const char* kId1 = "3f1c0e6e-7d62-4a51-9a0b-8f6f2c1d9e20";
const char* kId2 = "7b0a5d4e-1c2f-4e3d-8a9b-0c1d2e3f4a5b";

TEST(Readers, EmptyDocumentReadsAsNothing) {
  Document doc;
  FreshConnectionIds fresh;
  EXPECT_TRUE(read_connections(doc, fresh).empty());
  EXPECT_TRUE(read_saved_queries(doc).empty());
  EXPECT_EQ(read_editor_sql(doc), "");
  EXPECT_EQ(doc.revision(), 0u);  // readers never write

  // Unlike read_editor_sql, this accessor writes: it creates the "editor" map and the text inside
  // it when they are not there.
  ObjId sql = editor_sql_text(doc);
  EXPECT_EQ(doc.object_type(sql), ObjType::Text);
  EXPECT_EQ(doc.keys(ROOT), std::vector<std::string>{"editor"});
  uint64_t rev = doc.revision();
  EXPECT_EQ(editor_sql_text(doc), sql);  // found, not created again
  EXPECT_EQ(doc.revision(), rev);
}

TEST(Readers, ConnectionEntriesReadWithTheirValues) {
  Document doc;
  ObjId list = root_list(doc, "connections");
  add_entry(doc, list,
            {{"id", s(kId1)},
             {"name", s("Prod")},
             {"engine", s("mysql")},
             {"host", s("db")},
             {"port", Scalar::i64(3306)},
             {"database", s("shop")},
             {"user", s("app")},
             {"file_path", s("")},
             {"removed", Scalar::boolean(false)}});
  // Upper-case ids parse; no engine reads as PostgreSQL; an unsigned port is a port.
  add_entry(doc, list,
            {{"id", s("7B0A5D4E-1C2F-4E3D-8A9B-0C1D2E3F4A5B")},
             {"host", s("pg")},
             {"port", Scalar::u64(5432)},
             {"is_sample", Scalar::boolean(true)}});
  FreshConnectionIds fresh;
  // The second entry leaves out name, engine and "removed". Missing fields take defaults, and a
  // missing "removed" counts as not removed.
  auto got = read_connections(doc, fresh);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id.to_string(), kId1);
  EXPECT_EQ(got[0].name, "Prod");
  EXPECT_EQ(got[0].engine, EngineKind::Mysql);
  EXPECT_EQ(got[0].host, "db");
  EXPECT_EQ(got[0].port, 3306);
  EXPECT_EQ(got[0].database, "shop");
  EXPECT_EQ(got[0].user, "app");
  // The entries hold no password, so a connection read from the document comes with an empty one.
  EXPECT_TRUE(got[0].password.empty());
  EXPECT_FALSE(got[0].connected || got[0].is_sample);
  EXPECT_EQ(got[1].id.to_string(), kId2);
  EXPECT_EQ(got[1].engine, EngineKind::Postgres);
  EXPECT_EQ(got[1].host, "pg");
  EXPECT_EQ(got[1].port, 5432);
  EXPECT_EQ(got[1].name, "");
  EXPECT_TRUE(got[1].is_sample);
}

TEST(Readers, ConnectionValuesOfOtherKindsReadAsEmpty) {
  // Signed and unsigned integers are both accepted as ports within 0 to 65535. Texts and floats
  // are not converted, even when they spell a valid port. The 0 expected for unusable values is
  // the same as for a stored 0.
  struct Case {
    const char* what;
    Scalar port;
    uint16_t expect;
  } ports[] = {
      {"i64 in range", Scalar::i64(65535), 65535},
      {"i64 zero", Scalar::i64(0), 0},
      {"u64 in range", Scalar::u64(1), 1},
      // Outside 0-65535 the engine's default applies, not the low 16 bits.
      {"i64 70000", Scalar::i64(70000), 0},
      {"i64 -1", Scalar::i64(-1), 0},
      {"u64 huge", Scalar::u64(UINT64_MAX), 0},
      {"string", Scalar::str("5432"), 0},
      {"float", Scalar::f64(5432.0), 0},
      {"null", Scalar::null(), 0},
  };
  // A new document per case keeps exactly one entry in the list, so got[0] is the one under test.
  for (const auto& c : ports) {
    Document doc;
    add_entry(doc, root_list(doc, "connections"), {{"id", s(kId1)}, {"port", c.port}});
    FreshConnectionIds fresh;
    auto got = read_connections(doc, fresh);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].port, c.expect) << c.what;
  }

  Document doc;
  ObjId list = root_list(doc, "connections");
  // Here each field but the id has an unusable value: a number as name, an engine text that is not
  // recognised in this spelling, and strings where booleans belong. The entry is still read, with
  // defaults.
  add_entry(doc, list,
            {{"id", s(kId1)},
             {"name", Scalar::i64(5)},
             {"engine", s("SQLite")},
             {"is_sample", s("true")},
             {"removed", s("true")}});
  FreshConnectionIds fresh;
  auto got = read_connections(doc, fresh);
  ASSERT_EQ(got.size(), 1u);  // "removed" as a string does not remove
  EXPECT_EQ(got[0].name, "");
  EXPECT_EQ(got[0].engine, EngineKind::Postgres);
  EXPECT_FALSE(got[0].is_sample);
}

TEST(Readers, SkipRemovedAndMalformedEntries) {
  Document doc;
  // Four items go in: a removed map, a string, a list and a valid map. Only the last one may come
  // out.
  ObjId conns = root_list(doc, "connections");
  add_entry(doc, conns, {{"id", s(kId1)}, {"name", s("gone")}, {"removed", Scalar::boolean(true)}});
  (void)doc.insert(conns, doc.length(conns), s("not a map"));
  (void)doc.insert_object(conns, doc.length(conns), ObjType::List);
  add_entry(doc, conns, {{"id", s(kId2)}, {"name", s("kept")}});

  ObjId queries = root_list(doc, "saved_queries");
  add_entry(doc, queries, {{"id", s(kId1)}, {"name", s("q1")}, {"sql", s("SELECT 1")}});
  // A query without a valid id is dropped, whereas a connection in the same state is kept under a
  // generated id.
  add_entry(doc, queries, {{"name", s("no id")}, {"sql", s("SELECT 2")}});
  add_entry(doc, queries, {{"id", s("not-a-uuid")}, {"name", s("bad id")}});
  add_entry(doc, queries, {{"id", Scalar::i64(1)}, {"name", s("int id")}});
  add_entry(doc, queries, {{"id", s(kId2)}, {"removed", Scalar::boolean(true)}});
  (void)doc.insert(queries, doc.length(queries), Scalar::null());
  // An id alone is enough for a query; its name and SQL read as empty. The removed entry with the
  // same id does not hide it.
  add_entry(doc, queries, {{"id", s(kId2)}});

  FreshConnectionIds fresh;
  auto c = read_connections(doc, fresh);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].name, "kept");
  auto q = read_saved_queries(doc);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].id.to_string(), kId1);
  EXPECT_EQ(q[0].name, "q1");
  EXPECT_EQ(q[0].sql, "SELECT 1");
  EXPECT_EQ(q[1].id.to_string(), kId2);
  EXPECT_EQ(q[1].name, "");
  EXPECT_EQ(q[1].sql, "");
}

TEST(Readers, ListsOfTheWrongKindReadAsNone) {
  Document doc;
  (void)doc.put_object(ROOT, "connections", ObjType::Map);
  (void)doc.put(ROOT, "saved_queries", s("[]"));
  FreshConnectionIds fresh;
  EXPECT_TRUE(read_connections(doc, fresh).empty());
  EXPECT_TRUE(read_saved_queries(doc).empty());
  // The lookups that return the list also report nothing when the key holds another kind of value,
  // so callers have to check before dereferencing.
  EXPECT_FALSE(connections_list_obj(doc));
  EXPECT_FALSE(saved_queries_list_obj(doc));
}

TEST(Readers, AConnectionWithoutAValidIdKeepsOneFreshId) {
  Document doc;
  ObjId list = root_list(doc, "connections");
  ObjId e0 = add_entry(doc, list, {{"name", s("no id")}});
  ObjId e1 = add_entry(doc, list, {{"id", s("nope")}, {"name", s("bad id")}});
  // Committing the setup first means that any pending change or new head seen later would have to
  // come from the reads.
  ASSERT_TRUE(doc.commit());
  auto heads = doc.get_heads();

  FreshConnectionIds fresh;
  auto first = read_connections(doc, fresh);
  auto second = read_connections(doc, fresh);
  ASSERT_EQ(first.size(), 2u);
  // The two entries look alike in lacking a usable id, yet each needs its own, or the two
  // connections could not be told apart.
  EXPECT_NE(first[0].id, first[1].id);
  EXPECT_EQ(second[0].id, first[0].id);  // the same entry keeps its id from read to read
  EXPECT_EQ(second[1].id, first[1].id);
  // It is never written.
  EXPECT_FALSE(doc.has_pending());
  EXPECT_EQ(doc.get_heads(), heads);
  EXPECT_FALSE(get_string(doc, e0, "id"));
  // The unusable text is left in the document as it was; the generated id only stands in for it in
  // what the reader returns.
  EXPECT_EQ(get_string(doc, e1, "id"), "nope");

  // Another owner of the memory makes its own ids.
  FreshConnectionIds other;
  EXPECT_NE(read_connections(doc, other)[0].id, first[0].id);

  // Writes elsewhere in the document do not move it.
  add_entry(doc, list, {{"id", s(kId1)}});
  // The added connection has a valid id of its own, so it takes no place in the memory, whose size
  // is still 2 afterwards.
  EXPECT_EQ(read_connections(doc, fresh)[0].id, first[0].id);

  // Entries that leave the document are forgotten.
  EXPECT_EQ(fresh.size(), 2u);
  (void)doc.put(ROOT, "connections", s("gone"));
  // The read itself does the forgetting: the size falls to 0 only once the reader has seen that
  // the entries are gone.
  EXPECT_TRUE(read_connections(doc, fresh).empty());
  EXPECT_EQ(fresh.size(), 0u);
}

// Positions count every item in the list, including those that can never match: 0 is the string, 1
// the integer id, 2 the map without id, 3 and 4 the duplicates, 5 the id "1".
TEST(FindEntryById, ComparesTextsOfMapsOnly) {
  Document doc;
  ObjId list = root_list(doc, "connections");
  (void)doc.insert(list, 0, s(kId1));  // a string that happens to be the id
  add_entry(doc, list, {{"id", Scalar::i64(1)}});
  add_entry(doc, list, {{"name", s("no id")}});
  add_entry(doc, list, {{"id", s(kId1)}, {"name", s("first")}});
  add_entry(doc, list, {{"id", s(kId1)}, {"name", s("second")}});
  add_entry(doc, list, {{"id", s("1")}});
  // Of two entries with the same id, the first one wins.
  EXPECT_EQ(find_entry_by_id(doc, list, kId1), 3u);
  // The integer 1 at position 1 does not match the text "1", so the search goes on to position 5.
  EXPECT_EQ(find_entry_by_id(doc, list, "1"), 5u);
  EXPECT_FALSE(find_entry_by_id(doc, list, "3F1C0E6E-7D62-4A51-9A0B-8F6F2C1D9E20"));
  // An empty id finds nothing, so a map without an id is not mistaken for one whose id is empty.
  EXPECT_FALSE(find_entry_by_id(doc, list, ""));
  EXPECT_FALSE(find_entry_by_id(doc, ROOT, kId1));  // not a list
}

TEST(DocValues, PutIfChangedWritesOnlyADifferentValue) {
  Document doc;
  ObjId m = *doc.put_object(ROOT, "m", ObjType::Map);
  (void)doc.put(m, "text", s("same"));
  (void)doc.put(m, "int", Scalar::i64(5));
  (void)doc.put(m, "flag", Scalar::boolean(true));
  (void)doc.put_object(m, "obj", ObjType::List);
  // Taken after the setup, so that the revision differences below count only the conditional
  // writes.
  uint64_t rev = doc.revision();

  EXPECT_FALSE(put_str_if_changed(doc, m, "text", "same"));
  EXPECT_FALSE(put_bool_if_changed(doc, m, "flag", true));
  EXPECT_EQ(doc.revision(), rev);

  // Equality covers the kind as well as the content: the stored integer 5 is not the string "5",
  // so it is replaced.
  EXPECT_TRUE(put_str_if_changed(doc, m, "int", "5"));  // same text, other kind
  EXPECT_EQ(get_string(doc, m, "int"), "5");
  EXPECT_TRUE(put_str_if_changed(doc, m, "text", "other"));
  EXPECT_TRUE(put_bool_if_changed(doc, m, "flag", false));
  EXPECT_TRUE(put_bool_if_changed(doc, m, "obj", true));  // replaces the object
  EXPECT_EQ(get_bool(doc, m, "obj"), true);
  // A missing key differs from false, so false is written out explicitly.
  EXPECT_TRUE(put_bool_if_changed(doc, m, "missing", false));
  // The five writes are those to "int", "text", "flag", "obj" and "missing"; the two calls with
  // equal values added nothing.
  EXPECT_EQ(doc.revision(), rev + 5);

  // A put that cannot happen is swallowed.
  EXPECT_TRUE(put_str_if_changed(doc, ObjId{12345}, "x", "y"));
  EXPECT_EQ(doc.revision(), rev + 5);

  EXPECT_FALSE(get_scalar(doc, m, "nope"));
  // The typed getters do not convert: a boolean gives no string and a string gives no boolean. An
  // unknown object gives nothing instead of failing.
  EXPECT_FALSE(get_string(doc, m, "flag"));
  EXPECT_FALSE(get_bool(doc, m, "text"));
  EXPECT_FALSE(get_scalar(doc, ObjId{12345}, "x"));
}

TEST(EditorText, ReplacesWhatIsOfTheWrongKind) {
  Document doc;
  (void)doc.put(ROOT, "editor", s("SELECT 1"));
  // Reading treats the misplaced string as no text and leaves it there; the accessor called next
  // is what replaces it with a map.
  EXPECT_EQ(read_editor_sql(doc), "");
  ObjId sql = editor_sql_text(doc);
  // The old string is not carried over into the new text, which starts out empty.
  EXPECT_EQ(read_editor_sql(doc), "");
  EXPECT_EQ(doc.object_type(sql), ObjType::Text);
  EXPECT_EQ((**doc.get(ROOT, "editor")).obj_type(), ObjType::Map);

  Document doc2;
  ObjId editor = *doc2.put_object(ROOT, "editor", ObjType::Map);
  (void)doc2.put(editor, "sql", s("a string, not a text"));
  // Here only the inner value is wrong, so the repair reaches no further than "sql" and the
  // "editor" map keeps its identity.
  EXPECT_EQ(read_editor_sql(doc2), "");
  ObjId sql2 = editor_sql_text(doc2);
  EXPECT_EQ((**doc2.get(ROOT, "editor")).object()->id, editor);  // the map is kept
  EXPECT_EQ(*doc2.text(sql2), "");
}

TEST(EditorText, WriteSplicesAndEqualTextLeavesTheHeads) {
  Document doc;
  write_editor_sql(doc, "SELECT * FROM artists");
  EXPECT_EQ(read_editor_sql(doc), "SELECT * FROM artists");
  ASSERT_TRUE(doc.commit());
  auto heads = doc.get_heads();
  // The object id is kept to show later that an edit changes this text in place instead of putting
  // a new object under the key.
  ObjId sql = editor_sql_text(doc);

  write_editor_sql(doc, "SELECT * FROM artists");
  // With equal text there is nothing to commit, so the heads stay the same and saving unchanged
  // SQL adds no history.
  EXPECT_FALSE(doc.commit());
  EXPECT_EQ(doc.get_heads(), heads);

  write_editor_sql(doc, "SELECT name FROM artists");
  EXPECT_EQ(read_editor_sql(doc), "SELECT name FROM artists");
  EXPECT_EQ(editor_sql_text(doc), sql);  // the same text object, edited in place
  EXPECT_TRUE(doc.commit());
  EXPECT_NE(doc.get_heads(), heads);
}

}  // namespace
}  // namespace cobble
