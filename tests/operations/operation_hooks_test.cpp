// The root widget's operation hooks as the toolkit calls them: bindings,
// execute, start in every mode and state, and polls up to the end of the
// tracked operation or its cancel.
#include <string>
#include <variant>
#include <vector>

#include "brem_ui/services/operation_tracker.hpp"
#include "hooks_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;

// Adds nothing to the fixture. Googletest builds a new fixture object for each test, so each one
// starts with its own launched driver and no tracked operation carries over from the test before.
class Hooks : public DemoHooks {};

// The tests compare the whole message, so a change to the wording in the start hook has to be made
// here as well.
const char* const kBusyText = "another database operation is already running";

// Gives the message of a Failed start and a fixed text for other outcomes, so a comparison with
// the wrong outcome fails with a readable difference and no null pointer is followed.
std::string failed_text(const StartOutcome& out) {
  auto* f = std::get_if<StartOutcome::Failed>(&out.v);
  return f ? f->message : "(not failed)";
}

TEST_F(Hooks, ServesOperationsOnTheDatabaseResources) {
  // The single binding names the plain kind "database". The lookups below for "database.workspace"
  // and "database.result" reach the root through that same entry, so the dotted kinds need no
  // bindings of their own.
  EXPECT_EQ(app().operation_bindings(),
            (std::vector<brem_actions::OperationBinding>{{"cobble.operation", "database"}}));
  // The toolkit finds the root for every kind of the workspace's resources.
  for (const char* kind : {"database", "database.workspace", "database.result"})
    EXPECT_EQ(brem_ui::find_operation_widget(app(), "cobble.operation", kind), &app()) << kind;
  // The kind matches here and the address does not, so a widget is found only when both fit.
  EXPECT_EQ(brem_ui::find_operation_widget(app(), "cobble.action", "database"), nullptr);
}

TEST_F(Hooks, ModeZeroAndOtherAddressesAreNotHandled) {
  // The payload is a valid Connect, which leaves the mode or the address as the only reason for a
  // NotHandled answer.
  const std::string payload = CobbleOperation(CobbleOperation::Connect{sample_id()}).to_json();
  struct Case {
    ExecutionMode mode;
    const char* address;
  } cases[] = {
      {ExecutionMode::None, "cobble.operation"}, {kTracked, "cobble.action"},
      {kImmediate, "Cobble.Operation"},          {kTracked, "cobble.operation "},
      {static_cast<ExecutionMode>(7), ""},
  };
  // Addresses are compared exactly: "Cobble.Operation" differs only in case and "cobble.operation
  // " only by a trailing space, yet neither is handled. The first case has the right address, so
  // there the mode None alone decides.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_TRUE(std::holds_alternative<ExecuteOutcome::NotHandled>(
        app().execute_operation(c.mode, c.address, payload).v));
    EXPECT_TRUE(std::holds_alternative<StartOutcome::NotHandled>(
        app().start_operation(InvocationId::random(), c.mode, c.address, payload).v));
  }
  // Nothing ran: no reconnect was sent, nothing is tracked.
  EXPECT_EQ(app().session.worker.pending(), 0u);
  EXPECT_TRUE(app().session.connected);
  EXPECT_EQ(app().operation_state, OperationState::None);
}

TEST_F(Hooks, MalformedPayloadsFailWithTheReadersText) {
  for (std::string payload : {"", "not json", "{}", "{\"Connect\": {}}", "[1]"}) {
    SCOPED_TRACE(payload);
    auto decoded = CobbleOperation::from_json(payload);
    // The expected text below is taken from decoded.error(), which may be read only when decoding
    // has failed.
    ASSERT_FALSE(decoded);
    ExecuteOutcome ex = app().execute_operation(kImmediate, kOperationAddress, payload);
    auto* f = std::get_if<ExecuteOutcome::Failed>(&ex.v);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->message, decoded.error());
    // Both modes report a payload that cannot be read from the start itself. No operation is left
    // behind to poll, as the state check at the end shows.
    for (ExecutionMode mode : {kTracked, kImmediate}) {
      StartOutcome st =
          app().start_operation(InvocationId::random(), mode, kOperationAddress, payload);
      EXPECT_EQ(failed_text(st), decoded.error());
    }
  }
  EXPECT_EQ(app().operation_state, OperationState::None);
}

TEST_F(Hooks, ExecuteAndImmediateStartRunUntrackedAndReportTheExecutorsFailure) {
  // 999 is not the current result generation, so the payload decodes well and the failure comes
  // from the executor, one step later than in the malformed cases.
  const CobbleOperation stale = CobbleOperation::ShowResult{sample_id(), 999};
  ExecuteOutcome ex = app().execute_operation(kImmediate, kOperationAddress, stale.to_json());
  ASSERT_TRUE(std::holds_alternative<ExecuteOutcome::Failed>(ex.v));
  EXPECT_EQ(std::get<ExecuteOutcome::Failed>(ex.v).message,
            "the query result is no longer current");
  EXPECT_EQ(failed_text(start(stale, kImmediate)), "the query result is no longer current");
  // A tracked start whose executor fails at once answers Failed, not Started, and the state stays
  // None, so the caller has nothing to poll.
  EXPECT_EQ(failed_text(start(stale, kTracked)), "the query result is no longer current");
  EXPECT_EQ(app().operation_state, OperationState::None);

  // Execute has no busy test, even in a tracked mode and with a reply outstanding.
  app().session.run_query("SELECT 1");
  // Guards the premise: with no reply outstanding, the success below would not show that execute
  // skips the busy test.
  ASSERT_GT(app().session.worker.pending(), 0u);
  // Cleared first so that finding Open at the end proves that FocusCatalog ran.
  app().navigator_override = NavigatorOverride::None;
  const CobbleOperation focus = CobbleOperation::FocusCatalog{sample_id(), std::nullopt};
  EXPECT_TRUE(std::holds_alternative<ExecuteOutcome::Succeeded>(
      app().execute_operation(kTracked, kOperationAddress, focus.to_json()).v));
  EXPECT_EQ(app().operation_state, OperationState::None);
  EXPECT_EQ(app().navigator_override, NavigatorOverride::Open);
}

TEST_F(Hooks, TrackedStartsAreRefusedWhileBusyImmediateOnesRun) {
  const CobbleOperation focus = CobbleOperation::FocusCatalog{sample_id(), std::nullopt};

  // A reconnect started by the window is outstanding.
  app().navigator_override = NavigatorOverride::None;
  // Nothing is tracked at this point. The outstanding reply alone is enough to make a tracked
  // start busy.
  app().session.connect_active();
  ASSERT_GT(app().session.worker.pending(), 0u);
  EXPECT_EQ(failed_text(start(focus)), kBusyText);
  EXPECT_EQ(app().navigator_override, NavigatorOverride::None) << "the refused start ran nothing";
  EXPECT_TRUE(std::holds_alternative<StartOutcome::Completed>(start(focus, kImmediate).v));
  EXPECT_EQ(app().navigator_override, NavigatorOverride::Open);
  // Takes in the reconnect's reply, so the refusal in the second half can come only from the
  // tracked operation and not from a waiting reply.
  app().session.wait_replies();

  // Another operation is tracked.
  const InvocationId first = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(start(focus, kTracked, first).v));
  EXPECT_EQ(failed_text(start(focus)), kBusyText);
  EXPECT_TRUE(std::holds_alternative<StartOutcome::Completed>(start(focus, kImmediate).v));
  // The immediate start ran beside the tracked operation without taking its place, so the first id
  // can still be polled to its end.
  EXPECT_EQ(app().tracked_operation, first);

  // Once it has ended, the next start is accepted.
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(finish(first).v));
  // The final poll inside finish() is what frees the slot. Without it this start would be refused
  // as busy.
  EXPECT_TRUE(std::holds_alternative<StartOutcome::Started>(start(focus).v));
}

TEST_F(Hooks, TrackedQueryIsPendingUntilItsReplyThenReportsTheStatus) {
  struct Case {
    const char* sql;
    bool fails;
  } cases[] = {{"SELECT 42 AS answer", false}, {"SELECT * FROM no_such_table", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const InvocationId id = InvocationId::random();
    ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
        start(CobbleOperation::RunQuery{sample_id(), c.sql}, kTracked, id).v));
    // A query is tracked as Other and ends with changed_resources unset, unlike the
    // ConnectOrBrowse state that connecting and browsing use.
    EXPECT_EQ(app().operation_state, OperationState::Other);
    // Polls by hand where finish() would do the same, because each Pending answer has to be
    // checked against the worker's outstanding replies.
    for (;;) {
      PollOutcome out = app().poll_operation(id, false);
      if (out.is_final()) {
        if (c.fails) {
          auto* f = std::get_if<PollOutcome::Failed>(&out.v);
          ASSERT_NE(f, nullptr);
          EXPECT_EQ(f->code, "cobble.operation_failed");
          // The failure carries the session's status text, so the status must already hold the
          // engine's error when the final poll answers.
          EXPECT_EQ(f->message, app().session.status.text);
          EXPECT_NE(f->message.find("no such table: no_such_table"), std::string::npos)
              << f->message;
          EXPECT_FALSE(f->changed_resources);
          EXPECT_EQ(f->id, id);
        } else {
          auto* s = std::get_if<PollOutcome::Succeeded>(&out.v);
          ASSERT_NE(s, nullptr);
          // The outcome carries no rows. The answer is read from the session's result, which is in
          // place by the time the poll reports success.
          EXPECT_EQ(s->output, "");
          EXPECT_FALSE(s->changed_resources);
          EXPECT_EQ(s->id, id);
          ASSERT_TRUE(app().session.result);
          EXPECT_EQ(app().session.result->rows.at(0).at(0), CellValue::integer(42));
        }
        break;
      }
      // Pending means the reply has not been taken yet.
      ASSERT_GT(app().session.worker.pending(), 0u);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The final poll clears the tracking itself, which lets the second case start without any
    // further call.
    EXPECT_EQ(app().operation_state, OperationState::None);
    EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(app().poll_operation(id, false).v))
        << "an ended operation is no longer known";
  }
}

TEST_F(Hooks, ConnectAndBrowseEndWithTheirFlagSet) {
  // Nothing listens on port 1: the connect fails at once.
  ConnectionConfig unreachable = ConnectionConfig::create("Nowhere", EngineKind::Postgres);
  unreachable.host = "127.0.0.1";
  unreachable.port = 1;
  unreachable.database = "postgres";
  // Appended at the end, because sample_id() reads the connection at index 0 and must go on naming
  // the sample.
  app().session.connections.push_back(unreachable);

  const InvocationId id = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::Connect{unreachable.id.to_string()}, kTracked, id).v));
  EXPECT_EQ(app().operation_state, OperationState::ConnectOrBrowse);
  PollOutcome out = finish(id);
  auto* f = std::get_if<PollOutcome::Failed>(&out.v);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->code, "cobble.operation_failed");
  EXPECT_FALSE(f->message.empty());
  EXPECT_EQ(f->message, app().session.status.text);
  // The flag follows the kind of operation and not its success: a failed connect sets it too.
  EXPECT_TRUE(f->changed_resources);

  // Back on the sample; browsing one of its tables ends with the flag too.
  const InvocationId back = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::Connect{sample_id()}, kTracked, back).v));
  out = finish(back);
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(out.v));
  EXPECT_TRUE(std::get<PollOutcome::Succeeded>(out.v).changed_resources);
  // The catalog lookups below rely on the sample being connected again after the failed attempt.
  ASSERT_TRUE(app().session.connected);

  // A reference into the session's catalog. It is last used while the browse operation is being
  // built, before a poll can take in a reply.
  const SchemaInfo& schema = app().session.catalog.at(0);
  const std::string table = schema.tables.at(0).name;
  const InvocationId browse = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::BrowseTable{sample_id(), schema.name, table}, kTracked, browse).v));
  out = finish(browse);
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(out.v));
  EXPECT_TRUE(std::get<PollOutcome::Succeeded>(out.v).changed_resources);
  EXPECT_TRUE(app().session.table_page);
}

TEST_F(Hooks, OperationsWithoutWorkEndAtTheFirstPollFailedWhenTheStatusIsAnError) {
  const CobbleOperation focus = CobbleOperation::FocusCatalog{sample_id(), std::nullopt};
  const CobbleOperation show =
      CobbleOperation::ShowResult{sample_id(), app().session.result_generation};
  // Neither operation leaves a reply to wait for, so the first poll is already final and takes its
  // outcome from the status line.
  for (const CobbleOperation& op : {focus, show}) {
    SCOPED_TRACE(op.variant_name());
    // An info status left by some other action still counts as success, since only an error status
    // turns the outcome into a failure.
    app().session.status = SessionStatus::info("Exported 3 rows to /tmp/x.csv");
    InvocationId id = InvocationId::random();
    ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(start(op, kTracked, id).v));
    EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(app().poll_operation(id, false).v));

    // An error already showing, whatever set it, is the operation's outcome.
    app().session.status = SessionStatus::error("Earlier failure");
    // The first id ended with its poll, so the second round needs a new one.
    id = InvocationId::random();
    ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(start(op, kTracked, id).v));
    PollOutcome out = app().poll_operation(id, false);
    auto* f = std::get_if<PollOutcome::Failed>(&out.v);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->code, "cobble.operation_failed");
    EXPECT_EQ(f->message, "Earlier failure");
    EXPECT_FALSE(f->changed_resources);
  }
}

TEST_F(Hooks, PollsOfAnotherInvocationArePending) {
  const InvocationId id = InvocationId::random();
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(app().poll_operation(id, false).v))
      << "nothing tracked";
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::FocusCatalog{sample_id(), std::nullopt}, kTracked, id).v));
  // With cancel set, a poll under a foreign id must not reach the tracked operation either. The
  // state stays Other and the real id still ends normally.
  for (bool cancel : {false, true}) {
    EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(
        app().poll_operation(InvocationId::random(), cancel).v));
  }
  EXPECT_EQ(app().operation_state, OperationState::Other);
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(app().poll_operation(id, false).v));
}

TEST_F(Hooks, CancelOfARunningStatementEndsTrackingAtOnce) {
  // kSlowQuery recurses without an end condition, so the statement does not finish by itself and
  // race with the cancel.
  const InvocationId id = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::RunQuery{sample_id(), kSlowQuery}, kTracked, id).v));
  // The statement must have reached the engine before it can be cancelled;
  // until then the cancel is refused and the operation stays tracked.
  PollOutcome out = PollOutcome::pending();
  // Each turn asks for the cancel again. A refusal counts as "not yet" only while the state is
  // still Other, so a refusal that had also dropped the tracking would end the wait and fail the
  // check for CancelRequested.
  test_support::eventually([&] {
    out = app().poll_operation(id, true);
    auto* refused = std::get_if<PollOutcome::Failed>(&out.v);
    const bool not_yet = refused && refused->code == "cobble.cancel_not_active" &&
                         app().operation_state == OperationState::Other;
    return !not_yet;  // any other answer ends the wait and is checked below
  });
  auto* granted = std::get_if<PollOutcome::CancelRequested>(&out.v);
  ASSERT_NE(granted, nullptr) << "neither refused as not yet running nor granted";
  EXPECT_EQ(granted->message, "Cancellation requested for this query");
  EXPECT_EQ(granted->id, id);
  // Tracking ends with the grant, before the interrupted statement's reply has been taken in.
  EXPECT_EQ(app().operation_state, OperationState::None);

  // The interrupted statement's reply is dropped and the status returns to Ready.
  const uint64_t generation = app().session.result_generation;
  // The generation was read before this call, so finding it unchanged afterwards shows that the
  // late reply installed no result.
  app().session.wait_replies();
  EXPECT_EQ(app().session.status, SessionStatus::ready());
  EXPECT_EQ(app().session.result_generation, generation);
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(app().poll_operation(id, false).v));
}

TEST_F(Hooks, CancelAfterTheStatementEndedIsRefusedAndThePollAfterReportsTheEnd) {
  const InvocationId id = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::RunQuery{sample_id(), "SELECT 1"}, kTracked, id).v));
  // wait_replies() takes in the reply but does not end the tracking, which gives the state this
  // test needs: statement finished, operation still tracked.
  app().session.wait_replies();  // the reply is in: no statement runs any more

  PollOutcome out = app().poll_operation(id, true);
  auto* refused = std::get_if<PollOutcome::Failed>(&out.v);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->code, "cobble.cancel_not_active");
  EXPECT_EQ(refused->message,
            "The requested query already completed; no newer query was cancelled");
  EXPECT_FALSE(refused->changed_resources);
  EXPECT_EQ(refused->id, id);
  EXPECT_EQ(app().operation_state, OperationState::Other) << "still tracked";
  // No reply is outstanding now, so the operation that is still tracked causes this refusal by
  // itself.
  EXPECT_EQ(failed_text(start(CobbleOperation::FocusCatalog{sample_id(), std::nullopt})),
            kBusyText);

  // A plain poll after the refused cancel still delivers the query's success and frees the slot,
  // so the refusal did not use up the outcome.
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(app().poll_operation(id, false).v));
  EXPECT_EQ(app().operation_state, OperationState::None);
}

}  // namespace
}  // namespace cobble
