// The workspace's own resource and the closures of its text-input actions.
#include <gtest/gtest.h>

#include "doc/editor_text.hpp"
#include "doc/shared_doc.hpp"
#include "index_fixture.hpp"
#include "search_index/action_closures.hpp"
#include "search_index/workspace_resource.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_actions::ActionArgs;
using brem_actions::ActionSpec;

const std::string S = kShop.to_string();

// The expected payload comes from the same serializer as the real one, so the tests compare the
// connection and the SQL and don't depend on how the JSON is laid out.
std::string run_query_json(const std::string& connection, const std::string& sql) {
  return CobbleOperation(CobbleOperation::RunQuery{connection, sql}).to_json();
}

TEST(WorkspaceResource, QueryIsOfferedAndDisabledUntilConnected) {
  docstore::Document doc;
  struct Case {
    const char* name;
    // Edits a fresh two_connections() session, in which "shop" is active and nothing is connected.
    std::function<void(Session&)> set;
    std::string connection;
    bool disabled;
  };
  // Clearing the connections leaves active at 0 with nothing to point to, so the payload's
  // connection is the empty string. The connected cases set the session's flag alone, which shows
  // that this flag enables the action and the records' own flags don't. In the last case the id
  // follows the active connection.
  const std::vector<Case> cases = {
      {"no connection at all", [](Session& s) { s.connections.clear(); }, "", true},
      {"an active connection not connected", [](Session&) {}, S, true},
      {"connected", [](Session& s) { s.connected = true; }, S, false},
      {"connected, another one active",
       [](Session& s) {
         s.connected = true;
         s.active = 1;
       },
       kLocal.to_string(), false},
  };
  for (const Case& c : cases) {
    Session session = two_connections();
    c.set(session);
    brem_actions::ActionResource r = workspace_resource(session, doc);
    EXPECT_EQ(r.id, "database") << c.name;
    EXPECT_EQ(r.kind, "database.workspace") << c.name;
    EXPECT_EQ(r.label, "Database") << c.name;
    // The document has no editor text, so "save_query" must be absent. The ASSERT also protects
    // the unchecked dereference of find() below.
    ASSERT_EQ(action_ids(r), std::vector<std::string>{"query"}) << c.name;
    const ActionSpec& q = *r.find("query");
    EXPECT_EQ(q.label, "Run SQL");
    EXPECT_EQ(q.input->name, "value");
    EXPECT_EQ(q.input->label, "SQL query");
    EXPECT_EQ(q.input->placeholder, "SELECT …");
    EXPECT_EQ(q.execution_kind, 1);
    EXPECT_EQ(q.address, "cobble.operation");
    EXPECT_TRUE(q.is_destructive);
    EXPECT_EQ(q.execution_setting, brem_actions::ExecutionSetting::tracked(true));
    EXPECT_EQ(q.disabled.has_value(), c.disabled) << c.name;
    if (q.disabled) {
      EXPECT_EQ(q.disabled->reason, "not_connected");
      EXPECT_EQ(q.disabled->message, "Open a saved connection before running SQL");
    }
    // The SQL goes as typed: no trimming, no gate; a missing value is empty.
    auto encoded = q.invoke(ActionArgs().set("value", "  DROP TABLE x; "));
    // Encoding works in the disabled cases too. The disabled mark is information for the caller
    // and doesn't stop invoke().
    ASSERT_TRUE(encoded) << c.name;
    EXPECT_EQ(encoded->address, "cobble.operation");
    EXPECT_EQ(encoded->payload, run_query_json(c.connection, "  DROP TABLE x; ")) << c.name;
    EXPECT_EQ(q.invoke(ActionArgs())->payload, run_query_json(c.connection, ""));
  }
}

TEST(WorkspaceResource, SaveQueryOnlyForANonBlankEditorTextKeptWhole) {
  struct Case {
    const char* text;
    bool offered;
  };
  // The second text ends in an ideographic space, so blank includes Unicode white space and not
  // just the ASCII kind. The third has spaces in front and a newline behind, which must survive
  // into the saved SQL.
  for (Case c : {Case{"", false}, Case{" \n\t \u3000", false}, Case{"  SELECT 1\n", true}}) {
    docstore::Document doc;
    write_editor_sql(doc, c.text);
    Session session = two_connections();
    brem_actions::ActionResource r = workspace_resource(session, doc);
    EXPECT_EQ(r.find("save_query") != nullptr, c.offered) << c.text;
    // The blank texts are finished here, since there is no action to look at.
    if (!r.find("save_query")) continue;
    EXPECT_EQ(action_ids(r), (std::vector<std::string>{"query", "save_query"}));
    const ActionSpec& save = *r.find("save_query");
    EXPECT_EQ(save.label, "Save current query");
    EXPECT_EQ(save.input->label, "Query name");
    EXPECT_EQ(save.input->placeholder, "Saved query");
    EXPECT_TRUE(save.inline_input);
    EXPECT_FALSE(save.is_destructive);
    EXPECT_FALSE(save.multiline_input);

    // Saving twice under one name appends two saved queries with the text
    // of the moment the resource was built.
    write_editor_sql(doc, "SELECT 2");
    // The payload takes the full way round: it is encoded by the action, decoded as a DbAction and
    // applied to the document.
    for (int i = 0; i < 2; ++i) {
      auto encoded = save.invoke(ActionArgs().set("value", "mine"));
      ASSERT_TRUE(encoded);
      EXPECT_EQ(encoded->address, "cobble.action");
      auto action = DbAction::from_json(encoded->payload);
      ASSERT_TRUE(action);
      ASSERT_TRUE(action->apply(doc));
    }
    std::vector<SavedQuery> saved = read_saved_queries(doc);
    ASSERT_EQ(saved.size(), 2u);
    // Each invocation makes its own id, so the second save doesn't replace the first, although the
    // names are equal.
    EXPECT_NE(saved[0].id, saved[1].id);
    for (const SavedQuery& q : saved) {
      EXPECT_EQ(q.name, "mine");
      // The SQL is the first text and not "SELECT 2", which shows that the action kept a copy
      // instead of reading the editor again.
      EXPECT_EQ(q.sql, c.text);
    }
  }
}

// The closures are called directly here, without the action around them, and compared with the
// operations they should encode.
TEST(ActionClosures, EncodeWhatTheyCapturedWithTheTypedText) {
  auto run = run_sql_action(S, "cobble.operation");
  auto encoded = (*run)("SELECT 1");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, CobbleOperation(CobbleOperation::RunQuery{S, "SELECT 1"}).encode());
  // Captured for another address, the operation is refused by the toolkit's check.
  EXPECT_FALSE((*run_sql_action(S, "other.operation"))("SELECT 1"));

  auto rename = rename_connection_action(kShop);
  // An empty name is encoded as typed, so the closure itself doesn't check names.
  EXPECT_EQ(*(*rename)(""), DbAction::rename_connection(kShop, "").encode());

  auto save = save_query_action("SELECT 1");
  // The same closure is called twice with the same name. The ids must differ, so the id is made at
  // each call and not when the closure is built.
  auto a = DbAction::from_json((*save)("q")->payload);
  auto b = DbAction::from_json((*save)("q")->payload);
  ASSERT_TRUE(a && b);
  // std::get throws if the decoded action is of another kind, which would fail the test.
  const auto& qa = std::get<DbAction::SaveQuery>(a->value);
  const auto& qb = std::get<DbAction::SaveQuery>(b->value);
  EXPECT_NE(qa.id, qb.id);
  // The version is in the upper four bits of byte 6. In kQuery, for example, that byte is 0x4c,
  // and 0x4c >> 4 gives 4.
  EXPECT_EQ(brem::Uuid::parse(qa.id)->bytes[6] >> 4, 4);  // version 4
  EXPECT_EQ(qa.sql, "SELECT 1");
}

}  // namespace
}  // namespace cobble
