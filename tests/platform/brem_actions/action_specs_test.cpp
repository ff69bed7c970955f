/*
 * Checks how action specs turn into encoded actions, an address paired with JSON text. Operation
 * and document specs encode their payload when they are built, so a bad payload shows up there.
 * Text-input specs hold a closure and encode only when invoked with arguments. Marks such as
 * tracked, destructive or disabled are set on the finished spec, and the address check can run
 * inside the closure.
 */
#include "brem_actions/action_specs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brem_actions {
namespace {

// An object with the operation's name as its single key, which encodes to
// {"Connect":{"connection_id":"c1"}}.
Json connect_payload() {
  return Json{{"Connect", Json{{"connection_id", "c1"}}}};
}

TEST(ActionSpec, OperationAndDocumentShapesEncodeAtConstruction) {
  auto tracked =
      ActionSpec::operation("connect", "Connect", 1, "cobble.operation", connect_payload());
  ASSERT_TRUE(tracked);
  EXPECT_EQ(tracked->shape, ActionShape::Operation);
  EXPECT_EQ(tracked->payload,
            (EncodedAction{"cobble.operation", R"({"Connect":{"connection_id":"c1"}})"}));
  EXPECT_EQ(tracked->execution_kind, 1);
  // The prominence follows from the execution kind: kind 1 gives 2 here, and kind 2 gives 0 below.
  EXPECT_EQ(tracked->prominence, 2);
  EXPECT_FALSE(tracked->inline_input || tracked->is_destructive || tracked->disabled);

  auto immediate =
      ActionSpec::operation("focus", "Show database", 2, "cobble.operation", connect_payload());
  ASSERT_TRUE(immediate);
  EXPECT_EQ(immediate->prominence, 0);

  // Members keep the order they were written in.
  Json ordered = Json::object();
  // The order id, b, a is not alphabetical, so an encoder that sorts its keys would fail the
  // comparison below.
  ordered["RemoveQuery"] = Json{{"id", "q"}, {"b", 1}, {"a", 2}};
  auto doc = ActionSpec::document("remove", "Remove saved query", "cobble.action", ordered);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->shape, ActionShape::Document);
  EXPECT_EQ(doc->payload->payload, R"({"RemoveQuery":{"id":"q","b":1,"a":2}})");
  EXPECT_EQ(doc->prominence, 2);
  // A document spec takes no input, so invoking it with empty arguments returns the payload stored
  // at construction.
  EXPECT_EQ(*doc->invoke({}), *doc->payload);

  // A payload that is not UTF-8 cannot be encoded: the constructor fails.
  auto bad = ActionSpec::operation("x", "X", 1, "cobble.operation", Json{{"RunQuery", "\xFF"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ActionError::Kind::Encode);
  EXPECT_EQ(bad.error().type_id, "cobble.operation");
}

TEST(ActionSpec, TextInputPassesTheValueArgumentToItsClosure) {
  auto closure =
      make_text_closure([](const std::string& text) -> brem::Expected<EncodedAction, ActionError> {
        // The brackets mark text that went through the closure, so "[]" means it was called with
        // an empty string.
        return EncodedAction{"cobble.action", "[" + text + "]"};
      });
  ActionSpec s = ActionSpec::text_input("rename", "Rename", {"value", "Connection name", "Prod"},
                                        closure, false);
  s.prominence = 0;
  s.inline_input = true;
  EXPECT_EQ(s.shape, ActionShape::TextInput);
  EXPECT_EQ(s.input->label, "Connection name");
  EXPECT_EQ(s.input->placeholder, "Prod");
  EXPECT_FALSE(s.multiline_input);

  EXPECT_EQ(s.invoke(ActionArgs{}.set("value", "Staging"))->payload, "[Staging]");
  EXPECT_EQ(s.invoke(ActionArgs{})->payload, "[]");  // a missing argument is the empty text
  EXPECT_EQ(s.invoke(ActionArgs{}.set("other", "x"))->payload, "[]");

  // The spec is copied freely (a column copies its table's actions); copies
  // share the closure, which any thread may call.
  ActionSpec copy = s;
  // Each thread adds 1 when its own call gives "[a]". The count is read after the join, so 2 means
  // that both calls succeeded.
  std::atomic<int> ok{0};
  std::thread t([&] { ok += copy.invoke(ActionArgs{}.set("value", "a"))->payload == "[a]"; });
  ok += s.invoke(ActionArgs{}.set("value", "a"))->payload == "[a]";
  t.join();
  EXPECT_EQ(ok, 2);
}

TEST(ActionSpec, MarksChain) {
  auto closure = make_text_closure([](const std::string& sql) {
    // The check runs on each invocation. Here the address matches, so the SQL text passes through
    // unchanged.
    return enforce_operation_type(EncodedAction{"cobble.operation", sql}, "cobble.operation");
  });
  ActionSpec q =
      ActionSpec::text_input("query", "Run SQL", {"value", "SQL query", "SELECT \xE2\x80\xA6"},
                             closure, false)
          .with_operation(1, "cobble.operation");
  // These marks change q in place, as the checks below read q and not the value the chain returns.
  q.execution(ExecutionSetting::tracked(true))
      .destructive()
      .disable("not_connected", "Open a saved connection before running SQL");
  EXPECT_EQ(q.execution_kind, 1);
  EXPECT_EQ(q.address, "cobble.operation");
  EXPECT_EQ(q.execution_setting, ExecutionSetting::tracked(true));
  EXPECT_TRUE(q.is_destructive);
  EXPECT_EQ(q.disabled->reason, "not_connected");
  EXPECT_EQ(q.disabled->message, "Open a saved connection before running SQL");
  // Whether a disabled action may still run is the caller's decision.
  EXPECT_TRUE(q.invoke(ActionArgs{}.set("value", "SELECT 1")));

  ActionResource r("database", "database.workspace", "Database");
  r.push(q);
  // The lookup returns a pointer to the element stored in the resource, not to a copy.
  EXPECT_EQ(r.find("query"), &r.actions[0]);
  EXPECT_EQ(r.find("save_query"), nullptr);
}

TEST(EnforceOperationType, PassesOnlyItsAddress) {
  EncodedAction op{"cobble.operation", "{}"};
  EXPECT_EQ(*enforce_operation_type(op, "cobble.operation"), op);
  auto wrong = enforce_operation_type(op, "cobble.action");
  ASSERT_FALSE(wrong);
  // The expected address comes first and the one received second, the same order as in the
  // message.
  EXPECT_EQ(wrong.error(), ActionError::wrong_address("cobble.action", "cobble.operation"));
  EXPECT_EQ(wrong.error().to_string(),
            "expected an action for `cobble.action`, got one for `cobble.operation`");
}

}  // namespace
}  // namespace brem_actions
