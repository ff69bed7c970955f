/*
 * Pins the JSON form of DbAction and CobbleOperation from both sides. Round trips show that what
 * to_json writes, from_json reads back as an equal value; exact texts fix the written form; tables
 * of payloads fix what the readers accept and how they word a refusal. run_cases drives those
 * tables through a small adapter per type, which turns an accepted value into text for the failure
 * message. Separate comparisons show that accepted payloads also land in the right fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "actions/cobble_operation.hpp"
#include "actions/db_action.hpp"

namespace cobble {
namespace {

using Op = CobbleOperation;

// Texts that JSON must escape or carry as they are.
const std::string kTricky = "a \"quoted\" \\ path\n\ttab \x01 caf\xC3\xA9 \xF0\x9F\x98\x80 /";

TEST(Payload, EveryVariantRoundTrips) {
  // The values sit where a careless reader would slip: empty strings, a port above 65535, a line
  // break inside SQL, and text full of quotes, control bytes and multi-byte characters.
  const DbAction actions[] = {
      DbAction::AddConnection{"id1", kTricky, "mysql", "db.example", 70000, "", "root",
                              "/tmp/x.db"},
      DbAction::RemoveConnection{""},
      DbAction::RenameConnection{"id2", kTricky},
      DbAction::SaveQuery{"id3", "name", "SELECT 1;\n-- done"},
      DbAction::RemoveQuery{"id4"},
  };
  for (const auto& a : actions) {
    auto back = DbAction::from_json(a.to_json());
    ASSERT_TRUE(back) << a.to_json() << ": " << back.error();
    EXPECT_EQ(*back, a) << a.to_json();
    // An action is an object with a single member, and its key is the variant's name; the readers
    // choose the variant by it.
    EXPECT_EQ(a.to_json_value().begin().key(), a.variant_name());
  }
  // UINT64_MAX has more digits than a double can hold exactly, so it would come back changed if
  // the number passed through floating point. The two FocusCatalog values cover an absent and a
  // present schema.
  const Op ops[] = {
      Op::FocusCatalog{"c", std::nullopt},
      Op::FocusCatalog{"c", kTricky},
      Op::ShowResult{"c", UINT64_MAX},
      Op::RunHistory{"c", 0},
      Op::RunQuery{"c", kTricky},
      Op::Connect{"c"},
      Op::BrowseTable{"c", "public", "order items"},
      Op::ExportCsv{"c", 42},
  };
  for (const auto& o : ops) {
    auto back = Op::from_json(o.to_json());
    ASSERT_TRUE(back) << o.to_json() << ": " << back.error();
    EXPECT_EQ(*back, o) << o.to_json();
    EXPECT_EQ(o.to_json_value().begin().key(), o.variant_name());
  }
}

TEST(Payload, WrittenFormIsCompactInDeclarationOrder) {
  // Compared as text, since equal JSON values could still differ in member order: sorted by name,
  // "database" would come before "id".
  EXPECT_EQ(
      DbAction(DbAction::AddConnection{"i", "n", "postgres", "h", 5432, "d", "u", "f"}).to_json(),
      R"({"AddConnection":{"id":"i","name":"n","engine":"postgres","host":"h","port":5432,)"
      R"("database":"d","user":"u","file_path":"f"}})");
  EXPECT_EQ(Op(Op::Connect{"c"}).to_json(), R"({"Connect":{"connection_id":"c"}})");
  // An absent schema is written as null and not left out.
  EXPECT_EQ(Op(Op::FocusCatalog{"c", std::nullopt}).to_json(),
            R"({"FocusCatalog":{"connection_id":"c","schema":null}})");
  EXPECT_EQ(Op(Op::ShowResult{"c", 7}).to_json(),
            R"({"ShowResult":{"connection_id":"c","result_generation":7}})");
  EXPECT_EQ(DbAction(DbAction::RemoveQuery{"q\"\n\x01"}).to_json(),
            R"({"RemoveQuery":{"id":"q\"\n\u0001"}})");
  EXPECT_EQ(
      Op(Op::Connect{"c"}).encode(),
      (brem_actions::EncodedAction{"cobble.operation", R"({"Connect":{"connection_id":"c"}})"}));
}

// Ok when `error` is empty; otherwise the error text must start with it.
struct Case {
  std::string payload;
  std::string error;
};

// Feeds each payload to `read`, which returns the accepted value as text or the reader's error.
// Working on strings lets both action types share this function.
void run_cases(
    const char* what, const std::vector<Case>& cases,
    const std::function<brem::Expected<std::string, std::string>(std::string_view)>& read) {
  for (const auto& c : cases) {
    auto r = read(c.payload);
    // The streamed r.error() is evaluated when the check fails, so an accepted payload does not
    // touch an error it lacks.
    if (c.error.empty()) {
      EXPECT_TRUE(r) << what << " " << c.payload << ": " << r.error();
    } else if (r) {
      ADD_FAILURE() << what << " " << c.payload << " was accepted as " << *r;
    } else {
      EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << what << " " << c.payload;
      // Cases may leave the position out, so its presence is checked here for each expected
      // refusal.
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
  }
}

// The order of the names is part of the expected text.
const std::string kDbVariants =
    "expected one of `AddConnection`, `RemoveConnection`, `RenameConnection`, `SaveQuery`, "
    "`RemoveQuery`";

TEST(Payload, DbActionReaderRules) {
  // Stops right before the port's value: each port case appends a value and the two braces still
  // open.
  std::string add =
      R"({"AddConnection":{"id":"i","name":"n","engine":"e","host":"h","database":"d","user":"u","file_path":"f","port":)";
  std::vector<Case> cases = {
      // One value, white space around it.
      {R"(  {"RemoveConnection":{"id":"a"}} )"
       "\n\t\r",
       ""},
      {R"({"RemoveConnection":{"id":"a"}},)", "trailing characters at line 1 column 32"},
      {R"({"RemoveConnection":{"id":"a"}}{})", "trailing characters"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value"},
      // The single member and its name.
      {R"("RemoveConnection")", "invalid type: unit variant, expected struct variant"},
      {R"("Drop")", "unknown variant `Drop`, " + kDbVariants},
      {R"({"Drop":{"id":"a"}})", "unknown variant `Drop`, " + kDbVariants},
      {R"({"removeConnection":{"id":"a"}})", "unknown variant `removeConnection`"},
      {"{}", "expected variant identifier"},
      {R"({"RemoveConnection":{"id":"a"},"RemoveQuery":{"id":"b"}})",
       "expected map with a single key"},
      {"5", "invalid type: integer `5`, expected enum DbAction"},
      {"[]", "invalid type: sequence, expected enum DbAction"},
      {"null", "invalid type: null, expected enum DbAction"},
      {"true", "invalid type: boolean `true`, expected enum DbAction"},
      // Object form.
      {R"({"RemoveConnection":{"password":"hunter2","x":[1,{"y":null}],"id":"a"}})", ""},
      {R"({"RemoveConnection":{}})", "missing field `id`"},
      {R"({"RenameConnection":{"name":"n"}})", "missing field `id`"},
      {R"({"RemoveConnection":{"id":"a","id":"a"}})", "duplicate field `id`"},
      {R"({"RemoveConnection":{"x":1,"x":2,"id":"a"}})", ""},  // unknown names are never checked
      {R"({"RemoveQuery":{"id":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"RemoveQuery":{"id":null}})", "invalid type: null, expected a string"},
      {R"({"RemoveQuery":"a"})",
       "invalid type: string \"a\", expected struct variant DbAction::RemoveQuery"},
      {R"({"RemoveQuery":7.5})",
       "invalid type: floating point `7.5`, expected struct variant DbAction::RemoveQuery"},
      // Array form.
      {R"({"RenameConnection":["a","b"]})", ""},
      {R"({"RenameConnection":["a"]})",
       "invalid length 1, expected struct variant DbAction::RenameConnection with 2 elements"},
      {R"({"RenameConnection":["a","b","c"]})",
       "invalid length 3, expected struct variant DbAction::RenameConnection with 2 elements"},
      {R"({"RemoveQuery":[]})",
       "invalid length 0, expected struct variant DbAction::RemoveQuery with 1 element"},
      {R"({"RenameConnection":["a",2]})", "invalid type: integer `2`, expected a string"},
      // Ports are 32 bits wide.
      {add + "70000}}", ""},
      {add + "4294967295}}", ""},
      {add + "0}}", ""},
      {add + "-1}}", "invalid value: integer `-1`, expected u32"},
      {add + "-0}}", "invalid value: integer `-0`, expected u32"},
      {add + "4294967296}}", "invalid value: integer `4294967296`, expected u32"},
      {add + "99999999999999999999999}}",
       "invalid value: integer `99999999999999999999999`, expected u32"},
      {add + "8080.5}}", "invalid type: floating point `8080.5`, expected u32"},
      {add + "1e3}}", "invalid type: floating point `1e3`, expected u32"},
      {add + "\"5432\"}}", "invalid type: string \"5432\", expected u32"},
      {add + "01}}", "invalid number"},
      // JSON syntax.
      {R"({"RemoveConnection":{"id":"a"})", "EOF while parsing an object"},
      {R"({"RemoveConnection":{"id":"a",}})", "trailing comma"},
      {R"({"RemoveConnection":{"id" "a"}})", "expected `:`"},
      {R"({"RemoveConnection":{"id":"a" "x":1}})", "expected `,` or `}`"},
      {R"({"RenameConnection":["a" "b"]})", "expected `,` or `]`"},
      {R"({"RemoveConnection":{id:"a"}})", "key must be a string"},
      {R"({"RemoveConnection":{"x":tru,"id":"a"}})", "expected value"},
      {R"({"RemoveConnection":{"x":-,"id":"a"}})", "invalid number"},
      {R"({"RemoveConnection":{"id":"a)", "EOF while parsing a string"},
      {"{\"RemoveConnection\":{\"id\":\"a\x01\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"{\"RemoveConnection\":{\"id\":\"\xC3\"}}", "invalid unicode code point"},
      {"{\"RemoveConnection\":{\"id\":\"\xED\xA0\x80\"}}", "invalid unicode code point"},
      {R"({"RemoveConnection":{"id":"\q"}})", "invalid escape"},
      {R"({"RemoveConnection":{"id":"\u12g4"}})", "invalid escape"},
      {R"({"RemoveConnection":{"id":"\ud800"}})", "lone leading surrogate in hex escape"},
      {R"({"RemoveConnection":{"id":"\ud800\u0041"}})", "lone leading surrogate in hex escape"},
      {R"({"RemoveConnection":{"id":"\udc00"}})", "lone trailing surrogate in hex escape"},
      {R"({"RemoveConnection":{"id":"\ud83d\ude00\u00e9\/"}})", ""},
      // Positions count lines.
      {"{\n  \"Drop\": {}\n}", "unknown variant `Drop`, " + kDbVariants + " at line 2 column 3"},
  };
  // debug_text serves here as the readable form of an accepted action.
  run_cases("DbAction", cases, [](std::string_view p) -> brem::Expected<std::string, std::string> {
    auto r = DbAction::from_json(p);
    if (!r) return brem::unexpected(r.error());
    return r->debug_text();
  });

  // Skipped members may nest, but not without bound.
  std::string deep = R"({"RemoveConnection":{"x":)" + std::string(100000, '[');
  // The 100000 brackets are never closed, yet the error must be the recursion limit and not the
  // end of input: the reader has to stop while descending, before the nesting can use up the
  // stack.
  auto r = DbAction::from_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().substr(0, 25), "recursion limit exceeded ");
  // One hundred nested arrays inside the two objects are still accepted, so the limit lies above
  // that depth.
  std::string fine = R"({"RemoveConnection":{"x":)" + std::string(100, '[') +
                     std::string(100, ']') + R"(,"id":"a"}})";
  EXPECT_TRUE(DbAction::from_json(fine));
}

TEST(Payload, DbActionReaderKeepsTheValues) {
  // The members come out of declaration order with an unknown one among them, so each value must
  // be placed by name.
  auto a = DbAction::from_json(
      R"({"AddConnection":{"port":70000,"file_path":"f","password":"never","user":"u","database":"d","host":"h","engine":"sqlite","name":"n","id":"i"}})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, DbAction(DbAction::AddConnection{"i", "n", "sqlite", "h", 70000, "d", "u", "f"}));
  auto r = DbAction::from_json(R"({"RenameConnection":["a","\u00e9\ud83d\ude00"]})");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, DbAction(DbAction::RenameConnection{"a", "\xC3\xA9\xF0\x9F\x98\x80"}));
}

TEST(Payload, CobbleOperationReaderRules) {
  // Adds what DbAction lacks: a field that may be null and 64-bit numbers. An object may leave
  // schema out, but an array must spell out the null, so ["c"] has the wrong length. A null still
  // counts as given, which makes a second schema a duplicate. The largest number,
  // 18446744073709551615, is 2^64 - 1; one more is out of range, and 1.0 is refused as floating
  // point.
  std::vector<Case> cases = {
      {R"({"FocusCatalog":{"connection_id":"c"}})", ""},
      {R"({"FocusCatalog":{"connection_id":"c","schema":null}})", ""},
      {R"({"FocusCatalog":["c",null]})", ""},
      {R"({"FocusCatalog":["c"]})",
       "invalid length 1, expected struct variant CobbleOperation::FocusCatalog with 2 elements"},
      {R"({"FocusCatalog":{"schema":"s"}})", "missing field `connection_id`"},
      {R"({"FocusCatalog":{"connection_id":"c","schema":5}})",
       "invalid type: integer `5`, expected a string or null"},
      {R"({"FocusCatalog":{"connection_id":"c","schema":null,"schema":"s"}})",
       "duplicate field `schema`"},
      {R"({"ShowResult":{"connection_id":"c","result_generation":18446744073709551615}})", ""},
      {R"({"ShowResult":{"connection_id":"c","result_generation":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"RunHistory":{"connection_id":"c","generation":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"RunHistory":{"connection_id":"c","generation":1.0}})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"ExportCsv":{"connection_id":"c"}})", "missing field `result_generation`"},
      {R"({"Connect":["c"]})", ""},
      {R"({"Connect":[]})",
       "invalid length 0, expected struct variant CobbleOperation::Connect with 1 element"},
      {R"({"BrowseTable":["c","s"]})",
       "invalid length 2, expected struct variant CobbleOperation::BrowseTable with 3 elements"},
      {R"("RunQuery")", "invalid type: unit variant, expected struct variant"},
      {R"({"RunQuery":{"connection_id":"c","sql":"SELECT 1"},})", "expected map with a single key"},
      {R"({"Cancel":{}})",
       "unknown variant `Cancel`, expected one of `FocusCatalog`, `ShowResult`, `RunHistory`, "
       "`RunQuery`, `Connect`, `BrowseTable`, `ExportCsv`"},
      {"[1]", "invalid type: sequence, expected enum CobbleOperation"},
  };
  run_cases("CobbleOperation", cases,
            [](std::string_view p) -> brem::Expected<std::string, std::string> {
              auto r = Op::from_json(p);
              if (!r) return brem::unexpected(r.error());
              return r->to_json();
            });

  // A missing and a null schema both read as absent.
  EXPECT_EQ(*Op::from_json(R"({"FocusCatalog":{"connection_id":"c"}})"),
            Op(Op::FocusCatalog{"c", std::nullopt}));
  EXPECT_EQ(*Op::from_json(R"({"FocusCatalog":{"schema":null,"connection_id":"c"}})"),
            Op(Op::FocusCatalog{"c", std::nullopt}));
  // The second element of the array form becomes the schema.
  EXPECT_EQ(*Op::from_json(R"({"FocusCatalog":["c","main"]})"), Op(Op::FocusCatalog{"c", "main"}));
}

}  // namespace
}  // namespace cobble
