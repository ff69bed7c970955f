/*
 * Drives a Document through its public calls and checks the state that comes back. Reads return a
 * result wrapped twice: the outer layer says whether the call was legal, the inner one whether
 * anything was found. Writes go straight into the current state and bump a revision, while commit
 * turns the pending ones into a hashed change that becomes the new head. Object ids tie the calls
 * together: put_object and insert_object hand them out, and they stay usable in copies and loaded
 * documents until the object is dropped. Text is tested in two units, Unicode scalars and bytes,
 * which must lead to the same result.
 */
#include "docstore/document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "brem/utf8.hpp"

namespace docstore {
namespace {

// Unwraps a read that the test expects to succeed and find something.
Value got(const brem::Expected<std::optional<Value>, DocError>& r) {
  // A failed read and an empty one are reported separately, then both fall through to a default
  // Value, so the calling test goes on instead of dereferencing nothing. The order in the
  // condition matters: the inner optional may be looked at after the outer result is known to
  // hold.
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  if (!r || !*r) {
    ADD_FAILURE() << "nothing there";
    return Value{};
  }
  return **r;
}

TEST(Document, ScalarsRoundTripWithTheirKinds) {
  Document doc;
  const Scalar values[] = {
      Scalar::null(),          Scalar::boolean(true), Scalar::i64(-7),
      Scalar::u64(UINT64_MAX), Scalar::f64(2.5),      Scalar::str("caf\xC3\xA9"),
  };
  for (size_t i = 0; i < std::size(values); ++i)
    ASSERT_TRUE(doc.put(ROOT, "k" + std::to_string(i), values[i]));
  for (size_t i = 0; i < std::size(values); ++i) {
    // Values are read back before any commit, so this also shows that a read sees writes still
    // pending.
    Value v = got(doc.get(ROOT, "k" + std::to_string(i)));
    ASSERT_TRUE(v.is_scalar());
    EXPECT_EQ(*v.scalar(), values[i]);
    EXPECT_EQ(v.scalar()->kind(), values[i].kind());
  }
  // Equal texts of another kind are not equal scalars.
  EXPECT_FALSE(Scalar::i64(5) == Scalar::u64(5));
  EXPECT_FALSE(Scalar::str("5") == Scalar::i64(5));
  // Equality of f64 scalars differs from == on double in both directions: NaN equals itself, and
  // 0.0 differs from -0.0 although the language calls them equal. Tests elsewhere rely on this to
  // compare such values after a load.
  EXPECT_TRUE(Scalar::f64(std::nan("")) == Scalar::f64(std::nan("")));
  EXPECT_FALSE(Scalar::f64(0.0) == Scalar::f64(-0.0));

  // A key that isn't there is a successful read with an empty optional, not an error; errors are
  // kept for a wrong or dead object.
  auto missing = doc.get(ROOT, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_EQ(doc.keys(ROOT), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5"}));
}

TEST(Document, ObjectsHaveKindsAndIds) {
  Document doc;
  auto list = doc.put_object(ROOT, "connections", ObjType::List);
  ASSERT_TRUE(list);
  auto entry = doc.insert_object(*list, 0, ObjType::Map);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(doc.put(*entry, "id", Scalar::str("a")));
  auto before = doc.insert_object(*list, 0, ObjType::Map);  // inserted ahead of the first
  ASSERT_TRUE(before);
  // Index 2 equals the length at this point, which insertion accepts as an append. The list is now
  // the second map, the first map, then "tail", so the first map has moved from index 0 to 1 while
  // its id stayed the same.
  ASSERT_TRUE(doc.insert(*list, 2, Scalar::str("tail")));
  auto text = doc.put_object(ROOT, "t", ObjType::Text);
  ASSERT_TRUE(text);

  EXPECT_EQ(doc.length(*list), 3u);
  EXPECT_EQ(got(doc.get(*list, 0)).object()->id, *before);
  EXPECT_EQ(got(doc.get(*list, 1)), (Value{ObjRef{ObjType::Map, *entry}}));
  EXPECT_EQ(*got(doc.get(*list, 2)).scalar()->as_str(), "tail");
  // Index 3 is one past the last of three elements. Reading there succeeds and finds nothing,
  // whereas inserting past the end is an error.
  auto past = doc.get(*list, 3);
  ASSERT_TRUE(past);
  EXPECT_FALSE(*past);
  EXPECT_EQ(got(doc.get(ROOT, "connections")).obj_type(), ObjType::List);
  EXPECT_EQ(got(doc.get(ROOT, "t")).obj_type(), ObjType::Text);
  EXPECT_EQ(doc.object_type(*text), ObjType::Text);
  EXPECT_NE(*entry, *before);
  EXPECT_EQ(ROOT.to_string(), "root");
}

TEST(Document, ReadsAndWritesOnTheWrongObjectFail) {
  Document doc;
  ObjId list = *doc.put_object(ROOT, "l", ObjType::List);
  ObjId text = *doc.put_object(ROOT, "t", ObjType::Text);
  // An id this document has not handed out stands for a dead object.
  ObjId dead{999};
  // The result is taken as auto because the calls return different value types. The ASSERT leaves
  // just this lambda when a call wrongly succeeds, which keeps error() from being asked of a
  // result that has none; the remaining checks still run.
  auto check = [](const char* what, auto r, DocError::Kind kind) {
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().kind, kind) << what;
    EXPECT_FALSE(r.error().message.empty()) << what;
  };
  check("get key of list", doc.get(list, "x"), DocError::Kind::WrongObjectType);
  check("get index of map", doc.get(ROOT, size_t{0}), DocError::Kind::WrongObjectType);
  check("get dead", doc.get(dead, "x"), DocError::Kind::NoSuchObject);
  check("text of map", doc.text(ROOT), DocError::Kind::WrongObjectType);
  check("put into list", doc.put(list, "x", Scalar::null()), DocError::Kind::WrongObjectType);
  check("put into text", doc.put_object(text, "x", ObjType::Map), DocError::Kind::WrongObjectType);
  // The list is empty, so 0 is the one index an insertion may use and 1 is already past the end.
  check("insert past end", doc.insert_object(list, 1, ObjType::Map),
        DocError::Kind::IndexOutOfBounds);
  check("insert scalar past end", doc.insert(list, 5, Scalar::null()),
        DocError::Kind::IndexOutOfBounds);
  check("splice past end", doc.splice_text(text, 1, 0, "x"), DocError::Kind::IndexOutOfBounds);
  check("splice dead", doc.splice_text(dead, 0, 0, "x"), DocError::Kind::NoSuchObject);
  // length has no error to give: a dead object simply counts as empty, so a caller can't tell the
  // two apart by this call.
  EXPECT_EQ(doc.length(dead), 0u);
  // A read in place finds scalars of live maps only.
  ASSERT_TRUE(doc.put(ROOT, "s", Scalar::str("x")));
  // scalar_at answers with a pointer and folds the failures that get reports separately into one
  // nullptr: an object under the key, no such key, a list instead of a map, a dead id.
  ASSERT_NE(doc.scalar_at(ROOT, "s"), nullptr);
  EXPECT_EQ(*doc.scalar_at(ROOT, "s"), Scalar::str("x"));
  EXPECT_EQ(doc.scalar_at(ROOT, "l"), nullptr) << "an object";
  EXPECT_EQ(doc.scalar_at(ROOT, "nope"), nullptr);
  EXPECT_EQ(doc.scalar_at(list, "s"), nullptr) << "not a map";
  EXPECT_EQ(doc.scalar_at(dead, "s"), nullptr);
  // Failed writes write nothing.
  EXPECT_EQ(doc.length(list), 0u);
  // Two put_object calls and the put of "s" make three. A rejected write that still bumped the
  // counter would show up here.
  EXPECT_EQ(doc.revision(), 3u);
}

TEST(Document, ReplacingAKeyDropsTheObjectBelowIt) {
  Document doc;
  ObjId editor = *doc.put_object(ROOT, "editor", ObjType::Map);
  ObjId sql = *doc.put_object(editor, "sql", ObjType::Text);
  ASSERT_TRUE(doc.splice_text(sql, 0, 0, "select 1"));
  // Overwriting the key with a plain scalar removes the whole subtree: the map itself and the text
  // inside it, which nobody named in the call. Anyone holding an id from below must expect
  // NoSuchObject from here on.
  ASSERT_TRUE(doc.put(ROOT, "editor", Scalar::str("gone")));
  EXPECT_FALSE(doc.object_type(editor));
  EXPECT_FALSE(doc.object_type(sql));
  EXPECT_EQ(doc.text(sql).error().kind, DocError::Kind::NoSuchObject);
  // A new object under the same key gets a new id: old ids never come back.
  ObjId again = *doc.put_object(ROOT, "editor", ObjType::Map);
  EXPECT_NE(again, editor);
  EXPECT_EQ(doc.keys(ROOT), std::vector<std::string>{"editor"});  // keeps its place
}

// A reader of one part of the document skips reading it again while that
// part's revision holds: every write below an object must move it, and a
// write beside it must not, in a loaded document as in a fresh one.
TEST(Document, AnObjectsRevisionFollowsEveryWriteBelowItAndNoOther) {
  Document fresh;
  auto list = fresh.put_object(ROOT, "connections", ObjType::List);
  ASSERT_TRUE(list);
  auto entry = fresh.insert_object(*list, 0, ObjType::Map);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(fresh.put(*entry, "name", Scalar::str("orders")));
  auto text = fresh.put_object(ROOT, "sql", ObjType::Text);
  ASSERT_TRUE(text);
  fresh.commit();
  auto loaded = Document::load(fresh.save());
  ASSERT_TRUE(loaded) << loaded.error().message;

  // Pointers are used so that the writes land in the two documents themselves. The ids taken from
  // the fresh one work in the loaded one because saving keeps them.
  for (Document* doc : {&fresh, &*loaded}) {
    SCOPED_TRACE(doc == &fresh ? "fresh" : "loaded");
    struct Write {
      const char* what;
      std::function<bool(Document&)> write;
      bool moves_list;
    };
    // The writes build on one another and run in this order: the new entry goes to index 1, which
    // is the end only while the list holds its single first entry. The flag says whether the
    // list's own revision has to move.
    const Write writes[] = {
        {"a field of an entry",
         [&](Document& d) { return bool(d.put(*entry, "name", Scalar::str("sales"))); }, true},
        {"a new entry", [&](Document& d) { return bool(d.insert_object(*list, 1, ObjType::Map)); },
         true},
        {"a scalar in the list",
         [&](Document& d) { return bool(d.insert(*list, 0, Scalar::str("x"))); }, true},
        {"the text beside it",
         [&](Document& d) { return bool(d.splice_text(*text, 0, 0, "SELECT 1")); }, false},
        {"a key of the root",
         [&](Document& d) { return bool(d.put(ROOT, "other", Scalar::i64(1))); }, false},
    };
    for (const Write& w : writes) {
      SCOPED_TRACE(w.what);
      const uint64_t list_before = doc->revision_of(*list);
      ASSERT_TRUE(w.write(*doc));
      EXPECT_EQ(doc->revision_of(ROOT), doc->revision()) << "the root holds everything";
      EXPECT_EQ(doc->revision_of(*list) != list_before, w.moves_list);
      if (w.moves_list) {
        // A list that moved takes the document's current revision, not a count of its own.
        // Comparing the two numbers therefore tells whether the list was part of the latest write.
        EXPECT_EQ(doc->revision_of(*list), doc->revision());
      }
    }
    // Replacing the list drops it: what was below is no object any more.
    ASSERT_TRUE(doc->put(ROOT, "connections", Scalar::null()));
    // Dropped objects report revision 0, the entry below the list as well as the list itself, so a
    // reader that remembered a number from earlier sees a difference and looks again.
    EXPECT_EQ(doc->revision_of(*list), 0u);
    EXPECT_EQ(doc->revision_of(*entry), 0u);
  }
}

TEST(Document, TextSplicesCountUnicodeScalars) {
  Document doc;
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  // Eight scalars in twelve bytes: é takes two bytes and the emoji four. A length counted in bytes
  // or in UTF-16 units would give 12 or 9.
  ASSERT_TRUE(doc.splice_text(t, 0, 0, "h\xC3\xA9llo \xF0\x9F\x98\x80!"));  // "héllo 😀!"
  EXPECT_EQ(doc.length(t), 8u);
  ASSERT_TRUE(doc.splice_text(t, 1, 1, "e"));
  // Scalar 6 is the emoji, after "hello" and a space. One scalar goes and two euro signs come in,
  // so the length grows from 8 to 9.
  ASSERT_TRUE(doc.splice_text(t, 6, 1, "\xE2\x82\xAC\xE2\x82\xAC"));
  EXPECT_EQ(*doc.text(t), "hello \xE2\x82\xAC\xE2\x82\xAC!");
  EXPECT_EQ(doc.length(t), 9u);
  ASSERT_TRUE(doc.splice_text(t, 0, 9, ""));
  EXPECT_EQ(*doc.text(t), "");
  // Removing more than is there is refused rather than cut down to fit, even with nothing to
  // insert.
  EXPECT_EQ(doc.splice_text(t, 0, 1, "").error().kind, DocError::Kind::IndexOutOfBounds);
}

// Splices at random places of a text long enough to need its position
// index many times over, in both forms, checked against a plain model after
// every one; a save and load half-way starts the index again from nothing.
TEST(Document, LongTextSplicesMatchAModel) {
  const char* pieces[] = {"a", "select ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n"};
  // A fixed seed makes a failing step repeatable. The numbers are reduced with % instead of a
  // standard distribution, whose results may differ between libraries.
  std::mt19937 rng(7);
  // The size is a lower bound in bytes. Whole pieces are appended until it is reached, so a text
  // is never cut inside a character and may run over by up to six bytes, since "select " has
  // seven.
  auto random_text = [&](size_t n) {
    std::string s;
    while (s.size() < n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  Document doc;
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  // The model holds one char32_t per scalar, so its indexes are the positions splice_text takes
  // and its size is the length the document must report.
  std::u32string model = brem::utf8::decode(random_text(60000));
  ASSERT_TRUE(doc.splice_text(t, 0, 0, brem::utf8::encode(model)));
  for (int step = 0; step < 400; ++step) {
    if (step == 200) {
      // This test never commits, so the save has to carry writes that are still pending. The id
      // stays valid after the document is replaced by the loaded one.
      auto loaded = Document::load(doc.save());
      ASSERT_TRUE(loaded);
      doc = std::move(*loaded);
    }
    // The + 1 lets a splice land at the very end. About a third of the deletions may be up to 8999
    // scalars long, the others at most 3, and both are capped at what is left after the position.
    size_t pos = rng() % (model.size() + 1);
    size_t del = std::min<size_t>(rng() % 3 == 0 ? rng() % 9000 : rng() % 4, model.size() - pos);
    std::string ins = rng() % 4 == 0 ? std::string() : random_text(rng() % 3 == 0 ? 9000 : 3);
    if (step % 2) {
      ASSERT_TRUE(doc.splice_text(t, pos, del, ins)) << step;
    } else {
      // Even steps use the byte form. Encoding the model's prefix gives the byte offset: with
      // "é€x" and position 2 that is 2 + 3 = 5. The deleted part is measured the same way.
      size_t at = brem::utf8::encode(model.substr(0, pos)).size();
      size_t bytes = brem::utf8::encode(model.substr(pos, del)).size();
      ASSERT_TRUE(doc.splice_text_bytes(t, at, bytes, ins)) << step;
    }
    model.replace(pos, del, brem::utf8::decode(ins));
    ASSERT_EQ(doc.length(t), model.size()) << step;
    ASSERT_EQ(*doc.text_view(t), brem::utf8::encode(model)) << step;
  }
}

TEST(Document, ByteAndScalarSplicesAreTheSameChange) {
  Document base;
  ObjId t = *base.put_object(ROOT, "t", ObjType::Text);
  ASSERT_TRUE(base.splice_text(t, 0, 0, "caf\xC3\xA9 cr\xC3\xA8me"));  // "café crème"
  ASSERT_TRUE(base.commit());
  // "café crème" -> "café brûlée crème", in scalars and in bytes.
  Document a = base, b = base;
  // Scalar 5 and byte 6 are the same place, the c of crème, because the é before it takes two
  // bytes. The literal is split after \xA9 since a hex escape would otherwise swallow the
  // following e.
  ASSERT_TRUE(a.splice_text(t, 5, 0,
                            "br\xC3\xBBl\xC3\xA9"
                            "e "));
  ASSERT_TRUE(b.splice_text_bytes(t, 6, 0,
                                  "br\xC3\xBBl\xC3\xA9"
                                  "e "));
  EXPECT_EQ(*a.text(t), *b.text(t));
  EXPECT_EQ(a.length(t), b.length(t));
  // Equal hashes show that the recorded change doesn't depend on which form was called.
  EXPECT_EQ(*a.commit(), *b.commit());

  // A byte splice must not cut a character: it fails and writes nothing.
  Document c = base;
  uint64_t rev = c.revision();
  // The é fills bytes 3 and 4. Starting at 4 is inside it, removing one byte at 3 would leave half
  // of it, and byte 12 is the end of the text, with nothing left to remove.
  EXPECT_EQ(c.splice_text_bytes(t, 4, 0, "x").error().kind, DocError::Kind::IndexOutOfBounds);
  EXPECT_EQ(c.splice_text_bytes(t, 3, 1, "x").error().kind, DocError::Kind::IndexOutOfBounds);
  EXPECT_EQ(c.splice_text_bytes(t, 12, 1, "").error().kind, DocError::Kind::IndexOutOfBounds);
  EXPECT_EQ(c.splice_text_bytes(ROOT, 0, 0, "").error().kind, DocError::Kind::WrongObjectType);
  EXPECT_EQ(c.revision(), rev);
  EXPECT_FALSE(c.has_pending());
  EXPECT_EQ(*c.text(t), *base.text(t));
}

TEST(Document, SplicesSinceAStampReplayOntoAnOldCopy) {
  // Offsets are bytes, as std::string counts, and the splices must be applied in order because
  // each offset refers to the text as the earlier ones left it.
  auto replay = [](std::string text, const std::vector<TextSplice>& splices) {
    for (const TextSplice& s : splices) text.replace(s.at, s.removed, s.inserted);
    return text;
  };
  Document doc;
  Stamp before_creation = doc.stamp();
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  ObjId other = *doc.put_object(ROOT, "other", ObjType::Text);
  ASSERT_TRUE(doc.splice_text(t, 0, 0, "h\xC3\xA9llo world"));
  Stamp seen = doc.stamp();
  std::string copy = *doc.text(t);

  // Scalar 6 is byte 7, since é takes two bytes. The replay works on bytes, so a splice written in
  // scalars must come back converted, or it would cut the copy in the wrong place.
  ASSERT_TRUE(doc.splice_text(t, 6, 5, "there"));
  ASSERT_TRUE(doc.splice_text_bytes(t, 0, 1, "J"));
  ASSERT_TRUE(doc.splice_text(other, 0, 0, "unrelated"));
  ASSERT_TRUE(doc.put(ROOT, "k", Scalar::i64(1)));
  doc.commit();
  auto splices = doc.text_splices_since(t, seen);
  ASSERT_TRUE(splices);
  EXPECT_EQ(splices->size(), 2u) << "only this text's splices";
  EXPECT_EQ(replay(copy, *splices), *doc.text(t));
  EXPECT_EQ(*doc.text(t), "J\xC3\xA9llo there");

  // Nothing since the last look: nothing to replay.
  auto none = doc.text_splices_since(t, doc.stamp());
  // An empty list and no list mean different things. Empty says the old copy is still current; no
  // list says the question can't be answered, so the reader has to take the whole text again.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Stamps that cannot be answered from what is kept.
  EXPECT_FALSE(doc.text_splices_since(t, before_creation)) << "the object is newer";
  // A stamp belongs to the document that gave it. The copy has the same content, yet it refuses
  // the original's stamps, because the two may go separate ways from here.
  Document copied = doc;
  EXPECT_FALSE(copied.text_splices_since(t, seen)) << "another document";
  EXPECT_NE(copied.stamp(), doc.stamp());
  EXPECT_FALSE(doc.text_splices_since(ObjId{999}, seen));
  EXPECT_FALSE(Document::load(doc.save())->text_splices_since(t, doc.stamp()));

  // Many small splices: the oldest are forgotten, recent stamps still replay.
  Stamp old = doc.stamp();
  Stamp recent;
  std::string at_recent;
  for (int i = 0; i < 200; ++i) {
    // Ten splices follow this stamp, few enough to be still kept at the end, while the stamp from
    // before the loop is about 200 behind.
    if (i == 190) {
      recent = doc.stamp();
      at_recent = *doc.text(t);
    }
    ASSERT_TRUE(doc.splice_text(t, doc.length(t), 0, "x"));
  }
  EXPECT_FALSE(doc.text_splices_since(t, old));
  EXPECT_EQ(replay(at_recent, *doc.text_splices_since(t, recent)), *doc.text(t));
  // So is one splice too big to keep.
  recent = doc.stamp();
  ASSERT_TRUE(doc.splice_text(t, 0, 0, std::string(100000, 'y')));
  EXPECT_FALSE(doc.text_splices_since(t, recent));
  // After the oversized splice a new stamp works again: the gap affects stamps taken before it,
  // not later ones.
  recent = doc.stamp();
  at_recent = *doc.text(t);
  ASSERT_TRUE(doc.splice_text(t, 1, 1, "z"));
  EXPECT_EQ(replay(at_recent, *doc.text_splices_since(t, recent)), *doc.text(t));
}

TEST(Document, InvalidUtf8IsRepairedOnTheWayIn) {
  Document doc;
  ASSERT_TRUE(doc.put(ROOT, "k\xFF", Scalar::str("a\xC3")));
  ObjId t = *doc.put_object(ROOT, "t", ObjType::Text);
  // The first two bytes of a three-byte sequence are cut short by the x. They become one
  // replacement character together, not one per byte, which gives a length of 2.
  ASSERT_TRUE(doc.splice_text(t, 0, 0, "\xE2\x82x"));
  EXPECT_EQ(*got(doc.get(ROOT, "k\xEF\xBF\xBD")).scalar()->as_str(), "a\xEF\xBF\xBD");
  EXPECT_EQ(*doc.text(t), "\xEF\xBF\xBDx");
  EXPECT_EQ(doc.length(t), 2u);
  // Nothing left that JSON could choke on.
  EXPECT_NO_THROW(doc.to_json().dump());
}

TEST(Document, CommitMakesAChangeOnlyWhenSomethingWasWritten) {
  Document doc;
  EXPECT_TRUE(doc.get_heads().empty());
  EXPECT_FALSE(doc.has_pending());
  // With nothing pending, commit returns no hash and leaves the heads alone, so calling it on a
  // timer or twice in a row adds no empty changes.
  EXPECT_FALSE(doc.commit());
  EXPECT_TRUE(doc.get_heads().empty());

  ASSERT_TRUE(doc.put(ROOT, "a", Scalar::i64(1)));
  EXPECT_TRUE(doc.has_pending());
  EXPECT_EQ(*got(doc.get(ROOT, "a")).scalar()->as_i64(), 1);  // reads see the open transaction
  EXPECT_TRUE(doc.get_heads().empty());                       // heads only hold committed changes
  auto first = doc.commit();
  ASSERT_TRUE(first);
  EXPECT_EQ(doc.get_heads(), std::vector<ChangeHash>{*first});
  EXPECT_FALSE(doc.has_pending());
  EXPECT_FALSE(doc.commit());
  EXPECT_EQ(doc.get_heads(), std::vector<ChangeHash>{*first});

  // Writing the same value again is still a write: a second, different change.
  ASSERT_TRUE(doc.put(ROOT, "a", Scalar::i64(1)));
  auto second = doc.commit();
  ASSERT_TRUE(second);
  // The operation is the same, but the second change has the first as its parent, and that goes
  // into the hash.
  EXPECT_NE(*second, *first);
  EXPECT_EQ(doc.get_heads(), std::vector<ChangeHash>{*second});
  // Two writes and two commits give 2: writes move the revision, commits don't.
  EXPECT_EQ(doc.revision(), 2u);
}

TEST(Document, HashCoversTheOperationsAndTheParents) {
  Document base;
  ASSERT_TRUE(base.put(ROOT, "x", Scalar::str("1")));
  ASSERT_TRUE(base.commit());

  // Copies share the replica and the history, so the hash depends only on what
  // the change does.
  Document a = base, b = base, c = base;
  ASSERT_TRUE(a.put(ROOT, "y", Scalar::str("2")));
  ASSERT_TRUE(b.put(ROOT, "y", Scalar::str("2")));
  ASSERT_TRUE(c.put(ROOT, "y", Scalar::str("3")));
  // The three changes have the same parent, and b repeats a's operation exactly while c differs in
  // the value alone.
  auto ha = a.commit(), hb = b.commit(), hc = c.commit();
  EXPECT_EQ(*ha, *hb);
  EXPECT_NE(*ha, *hc);

  // Same operation on other parents: another hash.
  Document d;
  ASSERT_TRUE(d.put(ROOT, "x", Scalar::str("other")));
  ASSERT_TRUE(d.commit());
  Document e = d;
  ASSERT_TRUE(e.put(ROOT, "y", Scalar::str("2")));
  EXPECT_NE(*e.commit(), *ha);

  // Kinds are part of the content: i64 5 and u64 5 differ.
  Document f = base, g = base;
  ASSERT_TRUE(f.put(ROOT, "n", Scalar::i64(5)));
  ASSERT_TRUE(g.put(ROOT, "n", Scalar::u64(5)));
  EXPECT_NE(*f.commit(), *g.commit());
}

TEST(Document, NestingStopsAtTheDepthLimit) {
  Document doc;
  ObjId at = ROOT;
  // The root doesn't count towards the limit: kMaxDepth maps fit below it, and the next object is
  // refused.
  for (uint32_t i = 0; i < kMaxDepth; ++i) {
    auto next = doc.put_object(at, "m", ObjType::Map);
    ASSERT_TRUE(next) << i;
    at = *next;
  }
  auto deeper = doc.put_object(at, "m", ObjType::List);
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().kind, DocError::Kind::TooDeep);
  // The deepest document the API builds still saves and loads.
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->save(), doc.save());
}

TEST(Document, CopiesAreIndependent) {
  Document a;
  ObjId l = *a.put_object(ROOT, "l", ObjType::List);
  Document b = a;
  // The id from the original names the same list in the copy, yet the insertion must not show in
  // the original.
  ASSERT_TRUE(b.insert(l, 0, Scalar::boolean(true)));
  EXPECT_EQ(a.length(l), 0u);
  EXPECT_EQ(b.length(l), 1u);
  Document moved = std::move(b);
  EXPECT_EQ(moved.length(l), 1u);
}

}  // namespace
}  // namespace docstore
