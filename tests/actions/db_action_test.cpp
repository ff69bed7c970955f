/*
 * Checks DbAction from construction to effect: the constructors turn ids and a config into text
 * fields, debug_text and encode write them out, and a registered decoder lets the executor apply
 * an encoded action to a document. The last test joins these steps, so it reads the connection
 * back from the document. Actions are mostly compared whole, which also catches a field filled
 * from the wrong source.
 */
#include "actions/db_action.hpp"

#include <gtest/gtest.h>

#include "brem_actions/executor.hpp"
#include "doc/shared_doc.hpp"

namespace cobble {
namespace {

TEST(DbAction, ConstructorsTakeIdsAsLowerCaseText) {
  ConnectionConfig c = ConnectionConfig::create("Prod", EngineKind::Mysql);
  c.host = "db.internal";
  c.database = "shop";
  c.user = "app";
  c.password = "hunter2";
  c.connected = true;
  c.is_sample = true;
  DbAction add = DbAction::add_connection(c);
  auto* a = std::get_if<DbAction::AddConnection>(&add.value);
  ASSERT_NE(a, nullptr);
  // No port was set, so 3306 comes from create() for Mysql; the password, connected and is_sample
  // have no place in the action.
  EXPECT_EQ(*a, (DbAction::AddConnection{c.id.to_string(), "Prod", "mysql", "db.internal", 3306,
                                         "shop", "app", ""}));
  EXPECT_EQ(add.to_json().find("hunter2"), std::string::npos);
  EXPECT_EQ(add.to_json().find("password"), std::string::npos);

  // Parsed from upper case, so the lower-case text below shows that the constructors write the id
  // anew.
  auto id = *brem::Uuid::parse("3F1C0E6E-7D62-4A51-9A0B-8F6F2C1D9E20");
  const std::string text = "3f1c0e6e-7d62-4a51-9a0b-8f6f2c1d9e20";
  EXPECT_EQ(DbAction::remove_connection(id), DbAction(DbAction::RemoveConnection{text}));
  EXPECT_EQ(DbAction::rename_connection(id, "n"), DbAction(DbAction::RenameConnection{text, "n"}));
  EXPECT_EQ(DbAction::save_query(id, "n", "s"), DbAction(DbAction::SaveQuery{text, "n", "s"}));
  EXPECT_EQ(DbAction::remove_query(id), DbAction(DbAction::RemoveQuery{text}));
}

TEST(DbAction, DebugTextIsTheRecordForm) {
  EXPECT_EQ(
      DbAction(DbAction::AddConnection{"i", "a \"b\"\n", "postgres", "h", 70000, "", "u\\", "\x01"})
          .debug_text(),
      R"(AddConnection { id: "i", name: "a \"b\"\n", engine: "postgres", host: "h", port: 70000, )"
      R"(database: "", user: "u\\", file_path: "\u{1}" })");
  EXPECT_EQ(DbAction(DbAction::RemoveQuery{"q"}).debug_text(), R"(RemoveQuery { id: "q" })");
  EXPECT_FALSE(DbAction(DbAction::RemoveQuery{"q"}).is_local_only());
}

TEST(DbAction, EncodesForItsAddressEvenFromBadText) {
  auto e = DbAction(DbAction::SaveQuery{"i", "n", "SELECT 1"}).encode();
  EXPECT_EQ(e.address, "cobble.action");
  EXPECT_EQ(e.payload, R"({"SaveQuery":{"id":"i","name":"n","sql":"SELECT 1"}})");
  // Bytes that are not UTF-8 cannot stop the program: they travel repaired.
  auto bad = DbAction(DbAction::RenameConnection{"i", "x\xFF"}).encode();
  // 0xFF cannot occur in UTF-8; it comes back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(*DbAction::from_json(bad.payload),
            DbAction(DbAction::RenameConnection{"i", "x\xEF\xBF\xBD"}));
}

TEST(DbAction, RegisteredDecoderFeedsTheExecutor) {
  brem_actions::ActionRegistry registry;
  register_db_action(registry);
  EXPECT_TRUE(registry.contains("cobble.action"));
  brem_actions::ActionExecutor executor(registry);
  docstore::Document doc;

  ConnectionConfig c = ConnectionConfig::create("Prod", EngineKind::Postgres);
  ASSERT_TRUE(executor.execute(DbAction::add_connection(c).encode(), doc, "AddConnection"));
  FreshConnectionIds fresh;
  auto read = read_connections(doc, fresh);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].id, c.id);
  EXPECT_EQ(executor.log().back().debug_text.substr(0, 16), "AddConnection { ");

  // A payload that does not decode is the decode error of "cobble.action",
  // carrying the reader's message, and nothing is applied.
  uint64_t before = doc.revision();
  // Valid JSON with a known variant, so it is the missing id that fails; an equal revision
  // afterwards shows the document was not written.
  auto bad = executor.execute({"cobble.action", R"({"RemoveConnection":{}})"}, doc);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, brem_actions::ActionError::Kind::Decode);
  EXPECT_EQ(bad.error().type_id, "cobble.action");
  EXPECT_EQ(bad.error().source, DbAction::from_json(R"({"RemoveConnection":{}})").error());
  EXPECT_EQ(bad.error().source.substr(0, 19), "missing field `id` ");
  EXPECT_EQ(doc.revision(), before);
}

}  // namespace
}  // namespace cobble
