/*
 * Checks the saved text form in both directions: what save writes, and what load accepts, repairs
 * or refuses. A shared fixture with a mix of objects and scalars is saved, loaded and compared,
 * while handwritten JSON covers the broken and unusual inputs that save would not produce. The
 * general JSON library serves as the reference for what valid JSON is. to_json is a separate,
 * plainer view that gives up some of the kinds the saved form keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "docstore/document.hpp"

namespace docstore {
namespace {

// A document with every kind of object and scalar, committed.
Document fixture() {
  Document doc;
  ObjId conns = *doc.put_object(ROOT, "connections", ObjType::List);
  ObjId c = *doc.insert_object(conns, 0, ObjType::Map);
  EXPECT_TRUE(doc.put(c, "id", Scalar::str("3f1c\"\\\n\xE2\x82\xAC")));
  EXPECT_TRUE(doc.put(c, "port", Scalar::i64(-1)));
  EXPECT_TRUE(doc.put(c, "big", Scalar::u64(UINT64_MAX)));
  EXPECT_TRUE(doc.put(c, "removed", Scalar::boolean(false)));
  EXPECT_TRUE(doc.put(c, "ratio", Scalar::f64(0.1)));
  // JSON has no number for NaN or the infinities, so these two fields need a spelling of their own
  // in the saved text to survive a load.
  EXPECT_TRUE(doc.put(c, "nan", Scalar::f64(std::nan(""))));
  EXPECT_TRUE(doc.put(c, "inf", Scalar::f64(-HUGE_VAL)));
  EXPECT_TRUE(doc.put(c, "none", Scalar::null()));
  EXPECT_TRUE(doc.insert(conns, 1, Scalar::str("not a map")));
  ObjId nested = *doc.insert_object(conns, 2, ObjType::List);
  EXPECT_TRUE(doc.insert(nested, 0, Scalar::i64(7)));
  ObjId editor = *doc.put_object(ROOT, "editor", ObjType::Map);
  ObjId sql = *doc.put_object(editor, "sql", ObjType::Text);
  EXPECT_TRUE(doc.splice_text(sql, 0, 0, "SELECT '\xF0\x9F\x98\x80'"));
  // Keys in an order that sorting would change.
  EXPECT_TRUE(doc.put(ROOT, "b", Scalar::i64(2)));
  EXPECT_TRUE(doc.put(ROOT, "a", Scalar::i64(1)));
  // The single commit leaves one head, which tests that read get_heads()[0] depend on.
  EXPECT_TRUE(doc.commit());
  return doc;
}

TEST(Persist, SaveThenLoadGivesTheSameDocumentAndHeads) {
  Document doc = fixture();
  std::string saved = doc.save();
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Saving the loaded document must give the same text byte for byte. That covers ids, key order
  // and heads at once, without comparing them piece by piece.
  EXPECT_EQ(loaded->save(), saved);
  EXPECT_EQ(loaded->get_heads(), doc.get_heads());
  EXPECT_EQ(loaded->to_json().dump(), doc.to_json().dump());  // NaN never equals itself as JSON
  EXPECT_FALSE(loaded->has_pending());

  // Ids handed out before the save still name the same objects.
  auto editor = doc.get(ROOT, "editor");
  // The id comes from the original document and is looked up in the loaded one. The two stars in
  // front unwrap the result and then the optional, after the call has been made.
  ObjId sql = (**loaded->get((**editor).object()->id, "sql")).object()->id;
  EXPECT_EQ(*loaded->text(sql), "SELECT '\xF0\x9F\x98\x80'");
  // Scalars keep their kinds, NaN and infinities included.
  ObjId c = (**loaded->get((**doc.get(ROOT, "connections")).object()->id, 0)).object()->id;
  EXPECT_EQ(*(**loaded->get(c, "big")).scalar(), Scalar::u64(UINT64_MAX));
  EXPECT_EQ(*(**loaded->get(c, "port")).scalar(), Scalar::i64(-1));
  EXPECT_TRUE(std::isnan(*(**loaded->get(c, "nan")).scalar()->as_f64()));
  EXPECT_EQ(*(**loaded->get(c, "inf")).scalar(), Scalar::f64(-HUGE_VAL));
  EXPECT_EQ(*(**loaded->get(c, "ratio")).scalar(), Scalar::f64(0.1));

  // New objects never reuse an id of the saved ones.
  ObjId fresh = *loaded->put_object(ROOT, "new", ObjType::Map);
  for (const auto& k : doc.keys(ROOT)) {
    auto v = doc.get(ROOT, k);
    if ((*v)->is_object()) {
      EXPECT_NE((*v)->object()->id, fresh);
    }
  }
  // The loaded history goes on from the saved heads.
  auto next = loaded->commit();
  ASSERT_TRUE(next);
  // The new change has the saved head as its parent, so its hash can't simply repeat that one.
  EXPECT_NE(*next, doc.get_heads()[0]);
}

// The saved text is what a JSON library writes for the same values, so files
// written before and after read alike; texts with every character JSON
// escapes come back as they went in.
TEST(Persist, SavedFormIsCompactJsonThatKeepsEveryCharacter) {
  Document doc = fixture();
  std::string awkward;
  // The range starts at 0, so the text contains a NUL byte. It is built character by character
  // because a C string would end there.
  for (int c = 0; c < 0x20; ++c) awkward += static_cast<char>(c);
  awkward += "\x7F \" \\ / caf\xC3\xA9 \xF0\x9F\x98\x80";
  ObjId t = *doc.put_object(ROOT, "awkward", ObjType::Text);
  ASSERT_TRUE(doc.splice_text(t, 0, 0, awkward));
  // The same text is used as key and as value, since both pass through the escaping when written
  // and the unescaping when read.
  ASSERT_TRUE(doc.put(ROOT, awkward, Scalar::str(awkward)));
  ASSERT_TRUE(doc.commit());
  std::string saved = doc.save();
  // Parsing and dumping gives back the same bytes only if the text has no extra spaces and uses
  // the library's own choice of escapes. ordered_json is needed because the plain json type would
  // sort the members.
  EXPECT_EQ(nlohmann::ordered_json::parse(saved).dump(), saved);
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded->text(t), awkward);
  EXPECT_EQ(*(**loaded->get(ROOT, awkward)).scalar()->as_str(), awkward);
  EXPECT_EQ(loaded->save(), saved);
}

TEST(Persist, EmptyDocumentRoundTrips) {
  Document doc;
  // With no commits there are no heads, and the root is an empty map; both have to be accepted as
  // a complete document.
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->get_heads().empty());
  EXPECT_EQ(loaded->to_json().dump(), "{}");
}

TEST(Persist, ToJsonShowsThePlainState) {
  Document doc = fixture();
  // This view loses kinds: nan, inf and none come out as null alike, and signed and unsigned
  // numbers look the same. A text object is wrapped as {"text": ...} to keep it apart from a plain
  // string, and keys stay in the order they were written, b before a.
  EXPECT_EQ(doc.to_json().dump(),
            "{\"connections\":[{\"id\":\"3f1c\\\"\\\\\\n\xE2\x82\xAC\",\"port\":-1,"
            "\"big\":18446744073709551615,\"removed\":false,\"ratio\":0.1,\"nan\":null,"
            "\"inf\":null,\"none\":null},\"not a map\",[7]],"
            "\"editor\":{\"sql\":{\"text\":\"SELECT '\xF0\x9F\x98\x80'\"}},\"b\":2,\"a\":1}");
}

TEST(Persist, LoadRejectsWhatItCannotTrust) {
  // The prefix lacks just the root value and the closing brace. Objects are written as kind, id
  // and body, scalars as kind and value, and null as ["n"] alone. With next_id 5 the ids 1 to 4
  // are usable below the root, which itself is 0; an id of 5 is refused because the next new
  // object would get it too.
  const std::string head = R"({"format":"docstore","version":1,"next_id":5,"heads":[],"root":)";
  struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"other format", R"({"format":"x","version":1,"next_id":1,"heads":[],"root":["map",0,[]]})"},
      {"newer version",
       R"({"format":"docstore","version":2,"next_id":1,"heads":[],"root":["map",0,[]]})"},
      {"no version", R"({"format":"docstore","next_id":1,"heads":[],"root":["map",0,[]]})"},
      {"bad head",
       R"({"format":"docstore","version":1,"next_id":1,"heads":["ab"],"root":["map",0,[]]})"},
      {"no root", R"({"format":"docstore","version":1,"next_id":1,"heads":[]})"},
      {"root is a list", head + R"(["list",0,[]]})"},
      {"root with another id", head + R"(["map",1,[]]})"},
      {"id at or past next_id", head + R"(["map",0,[["a",["map",5,[]]]]]})"},
      {"id used twice", head + R"(["map",0,[["a",["map",1,[]]],["b",["list",1,[]]]]]})"},
      {"a second root", head + R"(["map",0,[["a",["map",0,[]]]]]})"},
      {"duplicate key", head + R"(["map",0,[["a",["n"]],["a",["n"]]]]})"},
      {"unknown kind", head + R"(["map",0,[["a",["x",1]]]]})"},
      {"negative unsigned", head + R"(["map",0,[["a",["u",-1]]]]})"},
      {"signed out of range", head + R"(["map",0,[["a",["i",9223372036854775808]]]]})"},
      {"string as bool", head + R"(["map",0,[["a",["b","true"]]]]})"},
      {"text not a string", head + R"(["map",0,[["a",["text",1,5]]]]})"},
      {"entry not a pair", head + R"(["map",0,[["a"]]]})"},
      {"entry of three", head + R"(["map",0,[["a",["n"],["n"]]]]})"},
      {"object of four", head + R"(["map",0,[["a",["list",1,[],"x"]]]]})"},
      {"object without a body", head + R"(["map",0,[["a",["list",1]]]]})"},
      {"scalar of three", head + R"(["map",0,[["a",["s","x","y"]]]]})"},
      {"scalar without a value", head + R"(["map",0,[["a",["s"]]]]})"},
      {"null with a value", head + R"(["map",0,[["a",["n",1]]]]})"},
      {"value not a list", head + R"(["map",0,[["a","s"]]]})"},
      {"empty value", head + R"(["map",0,[["a",[]]]]})"},
      {"float id", head + R"(["map",0,[["a",["map",1.0,[]]]]]})"},
      {"map body not a list", head + R"(["map",0,{}]})"},
      {"nan spelt otherwise", head + R"(["map",0,[["a",["f","NaN"]]]]})"},
  };
  // These inputs must be reported as Corrupt, from broken JSON to a number one past its range:
  // 9223372036854775808 is 2^63, while an i64 ends at 2^63 - 1.
  for (const auto& c : cases) {
    auto r = Document::load(c.text);
    ASSERT_FALSE(r) << c.why;
    EXPECT_EQ(r.error().kind, DocError::Kind::Corrupt) << c.why;
  }
  // Too deep for the library.
  std::string deep =
      R"({"format":"docstore","version":1,"next_id":1000,"heads":[],"root":["map",0,[)";
  // Each round opens three brackets, for the pair, the map and its body, and the second loop
  // closes three per round. The ids are all different, so the one level too many is what remains
  // to object to, and the message is checked to be sure of that.
  for (uint32_t i = 1; i <= kMaxDepth + 1; ++i)
    deep += "[\"m\",[\"map\"," + std::to_string(i) + ",[";
  for (uint32_t i = 1; i <= kMaxDepth + 1; ++i) deep += "]]]";
  deep += "]]}";
  auto r = Document::load(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("deeper"), std::string::npos) << r.error().message;

  // A key given twice is found in a map of any size.
  std::string wide = head.substr(0, head.find("\"next_id\":5")) +
                     "\"next_id\":5,\"heads\":[],\"root\":[\"map\",0,[";
  for (int i = 0; i < 100; ++i) wide += "[\"k" + std::to_string(i) + "\",[\"n\"]],";
  // Keys k0 to k99 are already there, so this last entry repeats one from the middle, not a
  // neighbour. It has no trailing comma and also closes the body, the root and the document.
  wide += "[\"k77\",[\"n\"]]]]}";
  auto twice = Document::load(wide);
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message.find("\"k77\" is used twice"), std::string::npos)
      << twice.error().message;
}

// The saved form's members may come in any order, and a member given twice
// counts as a JSON reader keeps it: the last time.
TEST(Persist, MembersInAnyOrderAndTheLastOfTwice) {
  // Version 7 comes first and would be refused if it counted; the later version 1 has to win. The
  // root stands before next_id and the format, so nothing about it can be settled by what was read
  // earlier.
  const std::string text =
      R"({"root":["map",0,[["k",["i",5]],["f",["f",3]],["g",["f",-2]],["n",["f","nan"]],)"
      R"(["m",["f","-inf"]]]],"heads":[],"next_id":1,"version":7,"format":"docstore",)"
      R"("version":1})";
  auto r = Document::load(text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*(**r->get(ROOT, "k")).scalar(), Scalar::i64(5));
  // The file has the whole number 3 without a point. The kind letter f decides that it becomes an
  // f64, not the way the number is spelt.
  EXPECT_EQ(*(**r->get(ROOT, "f")).scalar(), Scalar::f64(3));
  EXPECT_EQ(*(**r->get(ROOT, "g")).scalar(), Scalar::f64(-2));
  EXPECT_TRUE(std::isnan(*(**r->get(ROOT, "n")).scalar()->as_f64()));
  EXPECT_EQ(*(**r->get(ROOT, "m")).scalar(), Scalar::f64(-HUGE_VAL));
  EXPECT_EQ(r->keys(ROOT), (std::vector<std::string>{"k", "f", "g", "n", "m"}));
}

// Saved files are read by the library's own JSON reader: it must take every
// spelling of JSON a file may hold and refuse what is not JSON, as a
// general JSON parser does.
TEST(Persist, ReadsJsonAsAJsonParserDoes) {
  // The wrapper adds oddities of its own: a byte order mark in front, spaces around the value and
  // a newline at the end. The valid cases therefore also show that these are accepted.
  auto doc_with = [](const std::string& value) {
    return "\xEF\xBB\xBF{\"format\":\"docstore\",\"version\":1,\"next_id\":1,\"heads\":[],"
           "\"root\":[\"map\",0,[[\"k\", " +
           value + " ]]] }\n";
  };
  struct Case {
    std::string value;
    std::optional<Scalar> read;  // nullopt: not JSON
  } cases[] = {
      {R"(["s","caf\u00e9 \u00E9"])", Scalar::str("caf\xC3\xA9 \xC3\xA9")},
      {R"(["s","\ud83d\ude00 \/ \" \\ \b\f\n\r\t"])",
       Scalar::str("\xF0\x9F\x98\x80 / \" \\ \b\f\n\r\t")},
      {R"( [ "s" , "" ] )", Scalar::str("")},
      {R"(["i",-9223372036854775808])", Scalar::i64(INT64_MIN)},
      {R"(["u",18446744073709551615])", Scalar::u64(UINT64_MAX)},
      {R"(["u",0])", Scalar::u64(0)},
      {R"(["f",1.5e-3])", Scalar::f64(0.0015)},
      {R"(["f",-0.0])", Scalar::f64(-0.0)},
      {R"(["f",1E+2])", Scalar::f64(100)},
      {R"(["f",18446744073709551616])", Scalar::f64(18446744073709551616.0)},
      {R"(["b",true])", Scalar::boolean(true)},
      {R"(["n"])", Scalar::null()},
      {R"(["s","a)", std::nullopt},
      {R"(["s","\x"])", std::nullopt},
      {R"(["s","\ud83d"])", std::nullopt},
      {R"(["s","\ude00"])", std::nullopt},
      {R"(["s","\u12"])", std::nullopt},
      {"[\"s\",\"tab\there\"]", std::nullopt},
      {R"(["i",01])", std::nullopt},
      {R"(["f",1.])", std::nullopt},
      {R"(["f",.5])", std::nullopt},
      {R"(["i",+1])", std::nullopt},
      {R"(["f",1e])", std::nullopt},
      {R"(["f",1e400])", std::nullopt},
      {R"(["b",tru])", std::nullopt},
      {R"(["n",])", std::nullopt},
      {R"(["n"] ] x)", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string text = doc_with(c.value);
    EXPECT_EQ(nlohmann::json::accept(text), c.read.has_value()) << c.value;
    auto r = Document::load(text);
    if (!c.read) {
      ASSERT_FALSE(r) << c.value;
      // The message tells a syntax error from a well-formed file with wrong content, which is
      // Corrupt for other reasons.
      EXPECT_NE(r.error().message.find("not valid JSON"), std::string::npos) << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << c.value << ": " << r.error().message;
    // Scalar equality is strict about kind and about the sign of zero, so -0.0 has to come back
    // with its sign.
    EXPECT_EQ(*(**r->get(ROOT, "k")).scalar(), *c.read) << c.value;
  }
}

TEST(Persist, InvalidUtf8InASavedFileIsRepaired) {
  // Here load is more lenient than the general parser, which refuses invalid UTF-8. The lone \xC3
  // stands right before the closing quote, so the repair must replace that byte without swallowing
  // the quote as its missing second half.
  std::string text =
      "{\"format\":\"docstore\",\"version\":1,\"next_id\":1,\"heads\":[],"
      "\"root\":[\"map\",0,[[\"k\xFF\",[\"s\",\"v\xC3\"]]]]}";
  auto r = Document::load(text);
  ASSERT_TRUE(r) << r.error().message;
  // The key was repaired too, so it is found under the replacement character and not under its
  // original byte.
  EXPECT_EQ(*(**r->get(ROOT, "k\xEF\xBF\xBD")).scalar()->as_str(), "v\xEF\xBF\xBD");
}

}  // namespace
}  // namespace docstore
