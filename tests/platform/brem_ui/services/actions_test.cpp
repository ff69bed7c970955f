// The action host's queue, document actions run for a widget, and the
// operation tracker's start, poll and cancel sequences in every mode.
#include <gtest/gtest.h>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/services/action_host.hpp"
#include "brem_ui/services/operation_tracker.hpp"
#include "services_app.hpp"

using namespace brem_ui;
using namespace services_test;
using brem_actions::ExecutionMode;

namespace {

// Answers nothing when the read fails, when the key is absent and when the value is not a text
// scalar, each check guarding the dereference after it. A caller cannot tell these apart, but an
// empty text is still a value and differs from nothing.
std::optional<std::string> text_at(docstore::Document& doc, const char* key) {
  auto v = doc.get(docstore::ROOT, key);
  if (!v || !*v || !(*v)->scalar() || !(*v)->scalar()->as_str()) return std::nullopt;
  return *(*v)->scalar()->as_str();
}

// A headless application around one OpsRoot. The driver keeps the widget tree alive and root
// merely points into it, so root must not be used once the driver is gone.
struct Fixture {
  OpsRoot* root = nullptr;
  std::unique_ptr<headless::Driver> driver;
  // The driver is built in the body, after root has been set to null, because ops_record receives
  // root's address and fills it in. The optional callback lets a test adjust the root, for example
  // its child's bindings.
  explicit Fixture(std::function<void(OpsRoot&)> fill = {}) {
    driver = std::make_unique<headless::Driver>(ops_record(&root, std::move(fill)));
  }
  Runtime& rt() { return driver->runtime(); }
  // The service pointer is dereferenced unchecked, so the application must have registered a
  // tracker.
  OperationTracker& tracker() { return *rt().service<OperationTracker>(); }
};

TEST(ActionHost, QueuesEveryDispatchInOrderWithItsName) {
  ActionHost host;
  ActionContext ctx{{"abc"}, "test"};
  host.dispatch_with_context(ctx, "test.doc", Json{{"AddConnection", {{"id", "1"}, {"name", "a"}}}},
                             {"org.example.database", "Database"});
  // This payload is a plain nlohmann::json instead of the Json used around it; dispatch takes
  // both.
  host.dispatch_with_context(ctx, "test.doc", nlohmann::json{{"RemoveConnection", {{"id", "1"}}}},
                             {"org.example.database", "Database"});
  // A payload that is just a string serves as its own name.
  host.dispatch_with_context(ctx, "test.doc", Json("Refresh"), {});
  EXPECT_EQ(host.pending_count(), 3u);

  auto a = host.take_pending_request();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "AddConnection");
  EXPECT_EQ(a->action.address, "test.doc");
  EXPECT_EQ(a->action.payload, R"({"AddConnection":{"id":"1","name":"a"}})");  // compact, in order
  EXPECT_EQ(a->resource_type.label, "Database");
  EXPECT_EQ(a->context.heads, std::vector<std::string>{"abc"});
  EXPECT_EQ(host.take_pending_request()->name, "RemoveConnection");
  EXPECT_EQ(host.take_pending_request()->name, "Refresh");
  // Taking from an empty queue answers nothing, so a caller can drain it by looping until then.
  EXPECT_FALSE(host.take_pending_request());
  EXPECT_FALSE(host.has_pending());
}

// The name is the key of an object with exactly one member, or the string itself. An object with
// two keys, an array or a number has no single name and gives the empty text.
TEST(ActionHost, DisplayNames) {
  struct Case {
    Json value;
    const char* name;
  };
  const std::vector<Case> cases = {
      {Json{{"SaveQuery", Json::object()}}, "SaveQuery"},
      {Json("Ping"), "Ping"},
      {Json{{"a", 1}, {"b", 2}}, ""},
      {Json::array({1, 2}), ""},
      {Json(5), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(action_display_name(c.value), c.name) << c.value.dump();
}

// By default the JSON library throws when it serializes invalid UTF-8. Here the byte 0xFF must
// become the three bytes of U+FFFD instead, and the request must still be queued with its other
// members intact.
TEST(ActionHost, InvalidTextInAPayloadIsRepairedNotLost) {
  ActionHost host;
  host.dispatch_with_context({}, "test.doc", Json{{"put", "k"}, {"value", "bad \xff"}}, {});
  auto r = host.take_pending_request();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->action.payload, "{\"put\":\"k\",\"value\":\"bad \xEF\xBF\xBD\"}");
}

TEST(ActionService, AppliesQueuedRequestsAndRecordsFailuresWithoutStopping) {
  Fixture f;
  // The context is taken once, before anything is applied, and shared by all five requests. The
  // last one therefore still carries the state from before the first, and must be applied all the
  // same.
  auto ctx = ActionContext::from(f.driver->document(), "test");
  f.root->host.dispatch_with_context(ctx, "test.doc", put("first", "1"), {});
  // The three requests in the middle fail at different stages: this one cannot be decoded, the
  // next decodes but fails when applied, and the third names an address without a decoder. The
  // valid put queued behind them shows that the queue goes on.
  f.root->host.dispatch_with_context(ctx, "test.doc", Json{{"nonsense", true}}, {});
  f.root->host.dispatch_with_context(ctx, "test.doc", Json{{"put", "x"}, {"missing", true}}, {});
  f.root->host.dispatch_with_context(ctx, "test.nowhere", put("lost", "1"), {});
  f.root->host.dispatch_with_context(ctx, "test.doc", put("second", "2"), {});
  ::testing::internal::CaptureStderr();
  // A single frame has to drain the whole queue.
  f.driver->frame();
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(text_at(f.driver->document(), "first"), "1");
  EXPECT_EQ(text_at(f.driver->document(), "second"), "2");
  auto* service = f.rt().service<ActionService>();
  ASSERT_EQ(service->failures().size(), 3u);
  // Failures are kept in queue order, so indexes 0, 1 and 2 stand for the second, third and fourth
  // request.
  EXPECT_EQ(service->failures()[0].error.kind, brem_actions::ActionError::Kind::Decode);
  EXPECT_EQ(service->failures()[1].error.kind, brem_actions::ActionError::Kind::Apply);
  EXPECT_EQ(service->failures()[2].error.kind, brem_actions::ActionError::Kind::UnknownAddress);
  EXPECT_EQ(service->failure_count(), 3u);
  // The runtime's log has all five; the developer log names each failure.
  EXPECT_EQ(f.driver->action_log().size(), 5u);
  EXPECT_NE(err.find("failed to decode action `test.doc`"), std::string::npos) << err;
  EXPECT_NE(err.find("no decoder is registered for action `test.nowhere`"), std::string::npos)
      << err;
}

// The mode is held as an int and cast, so that a value outside the usual ones, 7, can be tried
// too. Mode 0 declines, mode 2 completes within the call and the others are tracked. An unserved
// address or a start that fails leaves nothing tracked, even in mode 1.
TEST(OperationTracker, StartAnswersInEveryMode) {
  struct Case {
    int mode;
    Json payload;
    const char* address;
    bool tracked;
    OperationResult::Kind kind;  // when not tracked
    const char* message;
  };
  const std::vector<Case> cases = {
      {0, op(1), "test.op", false, OperationResult::Kind::NotHandled, ""},
      {2, op(1), "test.op", false, OperationResult::Kind::Completed, ""},
      {1, op(1), "test.op", true, {}, ""},
      {7, op(1), "test.op", true, {}, ""},  // any other mode tracks too
      {1, op(1), "other.op", false, OperationResult::Kind::NotHandled, ""},
      {1, Json{{"start", "fail"}}, "test.op", false, OperationResult::Kind::Failed, "cannot start"},
  };
  for (const Case& c : cases) {
    // A new application for each case, so the count of tracked operations below covers this case
    // alone.
    Fixture f;
    auto s =
        f.tracker().start(*f.root, static_cast<ExecutionMode>(c.mode), c.address, c.payload.dump());
    EXPECT_EQ(s.tracked.has_value(), c.tracked) << c.mode;
    EXPECT_EQ(f.tracker().tracked().size(), c.tracked ? 1u : 0u);
    if (!c.tracked) {
      ASSERT_TRUE(s.result);
      EXPECT_EQ(s.result->kind, c.kind) << c.mode << " " << c.address;
      EXPECT_EQ(s.result->message, c.message);
    }
  }
}

// The operation ends on its third poll. Five frames are run to show that polling stops there: the
// count goes 1, 2, 3, 3, 3.
TEST(OperationTracker, PollsOncePerFrameUntilTheEnd) {
  Fixture f;
  auto s = f.tracker().start(*f.root, ExecutionMode::Tracked, "test.op", op(3).dump(), "Job");
  ASSERT_TRUE(s.tracked);
  EXPECT_TRUE(f.rt().busy());
  // Polls happen in frames, so a tracked operation must keep asking for them; otherwise an idle
  // application would never learn of its end.
  EXPECT_TRUE(f.rt().wants_frame());
  for (int frame = 1; frame <= 5; ++frame) {
    f.driver->frame();
    EXPECT_EQ(f.root->polls.size(), static_cast<size_t>(std::min(frame, 3))) << frame;
  }
  for (const PollCall& p : f.root->polls) {
    EXPECT_EQ(p.id, *s.tracked);
    EXPECT_FALSE(p.cancel);
  }
  // Tracking ends with the operation, but the result waits until someone takes it.
  EXPECT_FALSE(f.tracker().is_tracked(*s.tracked));
  auto r = f.tracker().take_result(*s.tracked);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, OperationResult::Kind::Succeeded);
  EXPECT_TRUE(r->changed_resources);
  EXPECT_FALSE(f.tracker().take_result(*s.tracked));  // taken once
  EXPECT_FALSE(f.rt().busy());
}

TEST(OperationTracker, CancelSequences) {
  struct Case {
    const char* name;
    Json payload;
    OperationResult::Kind kind;
    std::optional<std::string> code;
    std::string message;
    // A granted cancel needs a single poll. A refused one adds a poll in front of the normal ones:
    // op(3) is polled once with the flag and three times without it, four in all. If the operation
    // then succeeds, the refusal's code and message stay on the result; if it fails, the failure's
    // own replace them.
    std::vector<bool> cancel_flags;  // of each poll, in order
  };
  const std::vector<Case> cases = {
      {"granted",
       op(-1),
       OperationResult::Kind::Cancelled,
       std::nullopt,
       "Cancellation requested",
       {true}},
      // A refused cancel leaves the operation running; the next polls report its end.
      {"refused",
       op(3, "", "refuse"),
       OperationResult::Kind::Succeeded,
       "test.cancel_refused",
       "too late to cancel",
       {true, false, false, false}},
      {"refused, then failed",
       op(2, "fail", "refuse"),
       OperationResult::Kind::Failed,
       "test.failed",
       "it failed",
       {true, false, false}},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto s = f.tracker().start(*f.root, ExecutionMode::Tracked, "test.op", c.payload.dump());
    ASSERT_TRUE(s.tracked);
    // The cancel is requested before any frame has run, so the first poll recorded must be the one
    // that carries the flag, and the flag must not be repeated on later polls.
    ASSERT_TRUE(f.tracker().request_cancel(*s.tracked));
    // The bound turns an operation that never ends into a failed assertion instead of a hang; the
    // longest case needs four polls.
    for (int i = 0; i < 8 && f.tracker().is_tracked(*s.tracked); ++i) f.driver->frame();
    ASSERT_FALSE(f.tracker().is_tracked(*s.tracked)) << c.name;
    auto r = f.tracker().take_result(*s.tracked);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->code, c.code) << c.name;
    EXPECT_EQ(r->message, c.message) << c.name;
    std::vector<bool> flags;
    for (auto& p : f.root->polls) flags.push_back(p.cancel);
    EXPECT_EQ(flags, c.cancel_flags) << c.name;
  }
}

TEST(OperationTracker, AnOperationWhoseWidgetLeftTheTreeEnds) {
  // The child needs a binding of its own, since it is the child, not the root, that runs this
  // operation.
  Fixture f([](OpsRoot& r) { r.child.bindings = {{"test.child", "test"}}; });
  auto s = f.tracker().start(f.root->child, ExecutionMode::Tracked, "test.child", "{}");
  ASSERT_TRUE(s.tracked);
  f.driver->frame();
  EXPECT_EQ(f.root->child.polls, 1);
  // This takes the child out of the tree only. The object remains a member of the root, so its
  // poll counter can still be read afterwards.
  f.root->child_present = false;
  f.driver->frame();
  EXPECT_EQ(f.root->child.polls, 1);  // never polled once gone
  // The tracker ends the orphaned operation as failed by itself; left tracked, it would keep the
  // runtime busy for good.
  auto r = f.tracker().take_result(*s.tracked);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, OperationResult::Kind::Failed);
  EXPECT_FALSE(f.rt().busy());
}

// A binding pairs an address with a namespace of resource kinds. A kind matches when it equals the
// namespace or continues it after a dot: "test.sub.table" belongs to "test.sub", but "testing"
// does not belong to "test". Among the widgets that match, the deepest wins, and without a kind
// the address alone decides.
TEST(OperationBindings, TheDeepestServingWidgetRunsTheOperation) {
  Fixture f([](OpsRoot& r) { r.child.bindings = {{"test.op", "test.sub"}}; });
  Widget& root = f.rt().root();
  struct Case {
    const char* address;
    std::optional<std::string_view> kind;
    Widget* expect;
  };
  const std::vector<Case> cases = {
      {"test.op", "test.sub", &f.root->child},
      {"test.op", "test.sub.table", &f.root->child},
      {"test.op", "test.other", f.root},  // only the root's "test" serves it
      {"test.op", "test", f.root},
      {"test.op", "testing", nullptr},  // a prefix of the word is not its namespace
      {"test.op", std::nullopt, &f.root->child},
      {"nope", std::nullopt, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_operation_widget(root, c.address, c.kind), c.expect)
        << c.address << " " << (c.kind ? *c.kind : "(any)");
}

TEST(InvokeAction, DocumentOperationDisabledAndUnconfirmedActions) {
  Fixture f;
  // The kind "test.notes" lies within the root's "test" namespace, which is how the operations of
  // this resource reach the root.
  ActionResource res("notes", "test.notes", "Notes");
  res.push(must(ActionSpec::document("add", "Add note", "test.doc", put("note", "hello"))));
  res.push(must(
      ActionSpec::document("bad", "Broken", "test.doc", Json{{"put", "x"}, {"missing", true}})));
  // The number after the label is the execution mode: 1 is tracked over several frames, 2
  // completes within the call.
  res.push(must(ActionSpec::operation("job", "Job", 1, "test.op", op(2))));
  res.push(must(ActionSpec::operation("now", "Now", 2, "test.op", op(1))));
  res.push(std::move(must(ActionSpec::document("locked", "Locked", "test.doc", put("k", "v"))))
               .disable("locked", "Unlock the notes first"));
  res.push(std::move(must(ActionSpec::document("wipe", "Wipe", "test.doc", put("wiped", "yes"))))
               .destructive());
  ActionResource elsewhere("x", "other.kind", "Elsewhere");
  elsewhere.push(must(ActionSpec::operation("job", "Job", 1, "test.op", op(1))));

  // The result of find is dereferenced unchecked, so each id passed here must exist in the
  // resource. Confirmation is off unless a call asks for it.
  auto run = [&](const ActionResource& r, const char* id, bool confirmed = false) {
    return invoke_action(f.rt(), r, *r.find(id), {}, confirmed);
  };
  auto added = run(res, "add");
  ASSERT_TRUE(added.result);
  EXPECT_EQ(added.result->kind, OperationResult::Kind::Completed);
  // No frame has run since the call, so a document action is applied before invoke_action returns.
  EXPECT_EQ(text_at(f.driver->document(), "note"), "hello");

  auto broken = run(res, "bad");
  EXPECT_EQ(broken.result->kind, OperationResult::Kind::Failed);
  EXPECT_NE(broken.result->message.find("test.doc"), std::string::npos);

  EXPECT_TRUE(run(res, "job").tracked);
  EXPECT_EQ(run(res, "now").result->kind, OperationResult::Kind::Completed);
  // The number logged is the mode, not the payload: this action carries op(1) but starts in mode
  // 2.
  EXPECT_EQ(f.root->calls.back(), "start 2");

  auto locked = run(res, "locked");
  // A disabled action is refused with the very code and message given to disable, so a caller can
  // show the reason.
  EXPECT_EQ(locked.result->kind, OperationResult::Kind::Failed);
  EXPECT_EQ(locked.result->code, "locked");
  EXPECT_EQ(locked.result->message, "Unlock the notes first");

  // A destructive action without confirmation fails and must leave the document untouched; the
  // same call with confirmation goes through.
  EXPECT_EQ(run(res, "wipe").result->kind, OperationResult::Kind::Failed);
  EXPECT_FALSE(text_at(f.driver->document(), "wiped"));
  EXPECT_EQ(run(res, "wipe", true).result->kind, OperationResult::Kind::Completed);
  EXPECT_EQ(text_at(f.driver->document(), "wiped"), "yes");

  // No widget serves operations for this kind of resource.
  EXPECT_EQ(run(elsewhere, "job").result->kind, OperationResult::Kind::NotHandled);
}

TEST(InvokeAction, TextInputActionsGetTheirTextAndRunTheClosuresAnswer) {
  Fixture f;
  ActionResource res("notes", "test.notes", "Notes");
  // The closure turns the typed text into an address and a payload when the action is invoked.
  // With no operation attached, its answer is applied to the document.
  res.push(ActionSpec::text_input(
      "rename", "Rename", {"value", "New name", "Notes"},
      brem_actions::make_text_closure(
          [](const std::string& text)
              -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
            return brem_actions::EncodedAction{"test.doc", put("name", text).dump()};
          }),
      false));
  res.push(ActionSpec::text_input(
               "sql", "Run SQL", {"value", "SQL query", "SELECT …"},
               brem_actions::make_text_closure(
                   [](const std::string& text)
                       -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
                     // Text adds a trailing space, which is legal JSON whitespace, so the payload
                     // parses the same with or without it.
                     return brem_actions::EncodedAction{
                         "test.op", op(1).dump() + std::string(text.empty() ? "" : " ")};
                   }),
               false)
               .with_operation(1, "test.op"));
  brem_actions::ActionArgs args;
  // The argument's name must match the first field of the input given to text_input.
  args.set("value", "Renamed");
  EXPECT_EQ(invoke_action(f.rt(), res, *res.find("rename"), args, false).result->kind,
            OperationResult::Kind::Completed);
  EXPECT_EQ(text_at(f.driver->document(), "name"), "Renamed");
  // Without the argument the closure gets the empty text.
  EXPECT_EQ(invoke_action(f.rt(), res, *res.find("rename"), {}, false).result->kind,
            OperationResult::Kind::Completed);
  // The empty text is really written: it replaces "Renamed" and reads back as a value, not as a
  // missing key.
  EXPECT_EQ(text_at(f.driver->document(), "name"), "");
  auto started = invoke_action(f.rt(), res, *res.find("sql"), args, false);
  EXPECT_TRUE(started.tracked);
  EXPECT_EQ(f.root->calls.back(), "start 1");
}

}  // namespace
