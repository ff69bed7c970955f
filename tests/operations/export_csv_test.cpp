// The CSV export through the root widget: the checks of its start, the save
// request, the answers of the dialog, and the file written when a tracked
// poll or, with nothing tracked, the frame takes the answer.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "brem/thread.hpp"
#include "hooks_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using test_support::read_file;
using test_support::write_file;
namespace fs = std::filesystem;

// Tests set the current result with run(), start an export, and then answer its dialog through the
// portal. The answer is taken up either by polling a tracked operation or by running frames, and
// the file is written at that point.
class Export : public DemoHooks {
 protected:
  // Runs `sql` as the current result and waits for it.
  void run(const std::string& sql) {
    // A failed ASSERT in a helper leaves only the helper, so the calling test goes on after it.
    app().session.run_query(sql);
    // The query runs on the worker; without the wait the previous result would still be the
    // current one.
    app().session.wait_replies();
    ASSERT_NE(app().session.status.kind, SessionStatus::Error) << app().session.status.text;
  }
};

// Records what the save request asked for, and answers what it is given.
class RecordingPortal : public brem_ui::portal::Backend {
 public:
  explicit RecordingPortal(std::optional<brem_ui::PickAnswer> answer)
      : answer_(std::move(answer)) {}
  // Runs on the export's dialog thread, not the test's, so the fields are written under the lock.
  // It answers at once, with the same value for each request.
  std::optional<brem_ui::PickAnswer> run(const brem_ui::PickRequest& request) override {
    std::lock_guard lock(mu);
    title = request.title();
    accept_label = request.accept_label();
    suggested_name = request.suggested_name();
    filters = request.filters();
    thread = brem::current_thread_name();
    ++requests;
    return answer_;
  }
  // Guards the recorded fields below; a test takes it before reading them.
  std::mutex mu;
  std::string title, accept_label, suggested_name, thread;
  std::vector<brem_ui::FileFilter> filters;
  int requests = 0;

 private:
  std::optional<brem_ui::PickAnswer> answer_;
};

// Swaps the portal backend for the length of a scope. The old one is saved in the initializer,
// before set_backend replaces it.
struct PortalScope {
  explicit PortalScope(std::shared_ptr<brem_ui::portal::Backend> b)
      : previous(brem_ui::portal::backend()) {
    brem_ui::portal::set_backend(std::move(b));
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later tests
  // get their backend back.
  ~PortalScope() { brem_ui::portal::set_backend(previous); }
  std::shared_ptr<brem_ui::portal::Backend> previous;
};

// The id is parsed first, then connection and generation must be current, then a result must be
// there, and it must have rows. Each step below makes one of these fail, and where two would fail,
// the text shows which comes first.
TEST_F(Export, StartTestsInOrder) {
  const std::string id = sample_id();
  const uint64_t gen = app().session.result_generation;
  ASSERT_TRUE(app().session.result);
  // A valid UUID that no connection has, so it gets past the parsing.
  const std::string other = brem::Uuid::new_v4().to_string();

  EXPECT_EQ(app().perform_operation(CobbleOperation::ExportCsv{"sample", gen}),
            "invalid database connection id");
  EXPECT_EQ(app().perform_operation(CobbleOperation::ExportCsv{other, gen}),
            "the query result is no longer current");
  // A generation ahead of the current one is refused like an older one: the two must be equal.
  EXPECT_EQ(app().perform_operation(CobbleOperation::ExportCsv{id, gen + 1}),
            "the query result is no longer current");

  // A statement result cannot be exported; the generation check comes first.
  run("CREATE TABLE t (x INTEGER)");
  const SessionStatus before = app().session.status;
  ASSERT_FALSE(app().session.result->returns_rows);
  // gen dates from before the CREATE TABLE, so both the generation and the missing rows are wrong
  // here, and the generation is reported.
  EXPECT_EQ(app().perform_operation(CobbleOperation::ExportCsv{id, gen}),
            "the query result is no longer current");
  EXPECT_EQ(
      app().perform_operation(CobbleOperation::ExportCsv{id, app().session.result_generation}),
      "only row-returning query results can be exported as CSV");

  // Dropping the result leaves result_generation as it was, so the request still counts as current
  // and gets as far as the missing result.
  app().session.result.reset();
  EXPECT_EQ(
      app().perform_operation(CobbleOperation::ExportCsv{id, app().session.result_generation}),
      "there is no query result to export");
  EXPECT_FALSE(app().csv_pick);
  EXPECT_FALSE(app().csv_export_result);
  EXPECT_EQ(app().session.status, before) << "failed starts change nothing";

  // One destination at a time.
  run("SELECT 1 AS one");
  // Nobody answers this dialog, so csv_pick stays set and the second start runs into it.
  EXPECT_EQ(app().perform_operation(export_op()), std::nullopt);
  EXPECT_EQ(app().perform_operation(export_op()),
            "an export destination is already being selected");
  // A malformed id is reported even while a destination is being selected.
  EXPECT_EQ(app().perform_operation(CobbleOperation::ExportCsv{"x", 0}),
            "invalid database connection id");
}

TEST_F(Export, SendsTheSaveRequestAndParksACopy) {
  auto portal = std::make_shared<RecordingPortal>(brem_ui::PickCancelled{});
  // Has to be in place before the export starts, since the request goes to the backend installed
  // at that time. The test keeps its own pointer to read the fields later.
  PortalScope scope(portal);
  const QueryResult current = *app().session.result;

  EXPECT_EQ(app().perform_operation(export_op()), std::nullopt);
  EXPECT_EQ(app().session.status,
            SessionStatus::working("Choose where to save the CSV\xE2\x80\xA6"));
  ASSERT_TRUE(app().csv_pick);
  EXPECT_EQ(app().csv_export_result, current);
  frames_until_export_done();

  std::lock_guard lock(portal->mu);
  EXPECT_EQ(portal->requests, 1);
  EXPECT_EQ(portal->title, "Export query results");
  EXPECT_EQ(portal->accept_label, "Export CSV");
  EXPECT_EQ(portal->suggested_name, "query-results.csv");
  EXPECT_EQ(portal->filters,
            (std::vector<brem_ui::FileFilter>{
                brem_ui::FileFilter::create("CSV (comma-separated values)").glob("*.csv")}));
  // The dialog gets a thread of its own, so waiting for the user does not hold up the frames.
  EXPECT_EQ(portal->thread, "cobble-export-csv");
}

TEST_F(Export, TrackedExportWritesTheFileOnceTheDestinationIsChosen) {
  // Each column covers one rule. The doubled quotes in the second alias are SQL's escape, so that
  // column is named say "hi"; f, s and t begin like formulas, s after spaces and t after a tab.
  run("SELECT 1 AS \"id\", NULL AS \"say \"\"hi\"\"\", '=SUM(A1)' AS f, '  -3' AS s, "
      "char(9) || '+1' AS t, '' AS e, 2.5 AS r "
      "UNION ALL SELECT -5, 'NULL', '@x', 'a\"b', 'line' || char(10) || 'two', NULL, -0.5");
  const fs::path path = dir / "out.csv";

  // Chosen here so that the polls below can name the same invocation.
  const InvocationId id = InvocationId::random();
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(start(export_op(), kTracked, id).v));
  // The dialog is open: the operation runs on.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(app().poll_operation(id, false).v));
  }
  EXPECT_FALSE(fs::exists(path));

  portal().answer(brem_ui::PickAnswer(path));
  PollOutcome out = finish(id);
  ASSERT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(out.v));
  EXPECT_FALSE(std::get<PollOutcome::Succeeded>(out.v).changed_resources);
  EXPECT_EQ(app().session.status, SessionStatus::info("Exported 2 rows to " + path.string()));
  EXPECT_FALSE(app().csv_pick);
  EXPECT_FALSE(app().csv_export_result);
  // Every field is quoted and inner quotes are doubled. A value whose first character after
  // leading blanks is =, +, - or @ gets an apostrophe in front, negative numbers included: -5
  // becomes '-5. NULL is written as the word, so it looks the same as the text 'NULL', and a line
  // break inside a value stays as it is.
  EXPECT_EQ(read_file(path),
            "\"id\",\"say \"\"hi\"\"\",\"f\",\"s\",\"t\",\"e\",\"r\"\n"
            "\"1\",\"NULL\",\"'=SUM(A1)\",\"'  -3\",\"'\t+1\",\"\",\"2.5\"\n"
            "\"'-5\",\"NULL\",\"'@x\",\"a\"\"b\",\"line\ntwo\",\"NULL\",\"'-0.5\"\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // The file gets the ordinary mode for new files: a mask of 022 gives 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Export, WritesTheParkedCopyNotALaterResult) {
  run("SELECT 'parked' AS which");
  ASSERT_EQ(app().perform_operation(export_op()), std::nullopt);
  // Replaces the current result while the dialog is still open, so an export that read the
  // Session's result on answering would write "newer".
  run("SELECT 'newer' AS which, 2 AS more");

  const fs::path path = dir / "parked.csv";
  portal().answer(brem_ui::PickAnswer(path));
  frames_until_export_done();
  EXPECT_EQ(read_file(path), "\"which\"\n\"parked\"\n");
}

TEST_F(Export, ResultWithoutRowsWritesTheHeader) {
  // WHERE 0 yields no rows but still a row-returning result with columns, so it can be exported.
  run("SELECT 1 AS a, 2 AS b WHERE 0");
  const fs::path path = dir / "none.csv";
  // Answered before the export starts, so the portal keeps the answer until the request comes.
  portal().answer(brem_ui::PickAnswer(path));
  ASSERT_EQ(app().perform_operation(export_op()), std::nullopt);
  frames_until_export_done();
  EXPECT_EQ(app().session.status, SessionStatus::info("Exported 0 rows to " + path.string()));
  EXPECT_EQ(read_file(path), "\"a\",\"b\"\n");
}

TEST_F(Export, DialogAndFileFailuresEndTheExport) {
  const fs::path existing = dir / "existing.csv";
  // Its content is compared at the end: an export must not overwrite a file that exists.
  write_file(existing, "precious\n");
  struct Case {
    const char* name;
    std::optional<brem_ui::PickAnswer> answer;  // none: the dialog went away
    SessionStatus status;
  } cases[] = {
      {"cancelled", brem_ui::PickCancelled{}, SessionStatus::ready()},
      {"failed", brem_ui::PickFailed{"zenity crashed"},
       SessionStatus::error("Couldn't open the save dialog: zenity crashed")},
      {"closed", std::nullopt, SessionStatus::error("CSV save dialog closed unexpectedly")},
      {"existing file", brem_ui::PickAnswer(existing),
       SessionStatus::error("CSV export failed: File exists (os error 17)")},
      {"missing folder", brem_ui::PickAnswer(dir / "no" / "such.csv"),
       SessionStatus::error("CSV export failed: No such file or directory (os error 2)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InvocationId id = InvocationId::random();
    ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(start(export_op(), kTracked, id).v));
    portal().answer(c.answer);
    PollOutcome out = finish(id);
    EXPECT_EQ(app().session.status, c.status);
    EXPECT_FALSE(app().csv_pick);
    EXPECT_FALSE(app().csv_export_result);
    // A failed operation carries the same text as the status line, so the two must not drift
    // apart.
    if (c.status.kind == SessionStatus::Error) {
      auto* f = std::get_if<PollOutcome::Failed>(&out.v);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->code, "cobble.operation_failed");
      EXPECT_EQ(f->message, c.status.text);
    } else {
      // A cancelled dialog is a successful end of the operation.
      EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(out.v));
    }
    // Puts the status back so that each case starts from the same one.
    app().session.status = SessionStatus::ready();
  }
  EXPECT_EQ(read_file(existing), "precious\n");
  // The one entry is existing.csv: no failed export leaves a partial or temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(Export, UntrackedExportIsFinishedByALaterTrackedPoll) {
  // Reports success as soon as the dialog has been asked for; the export itself is still open.
  ASSERT_TRUE(std::holds_alternative<ExecuteOutcome::Succeeded>(
      app().execute_operation(kImmediate, kOperationAddress, export_op().to_json()).v));
  // The destination still being chosen is no reason to refuse other work.
  const InvocationId id = InvocationId::random();
  // Focusing is done at once, but its polls stay pending for as long as the export is open, so
  // this invocation ends up finishing it.
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Started>(
      start(CobbleOperation::FocusCatalog{sample_id(), std::nullopt}, kTracked, id).v));
  EXPECT_TRUE(std::holds_alternative<PollOutcome::Pending>(app().poll_operation(id, false).v));

  const fs::path path = dir / "later.csv";
  portal().answer(brem_ui::PickAnswer(path));
  // While an operation is tracked, its polls take the answer, not the frame.
  while (portal().waiting() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The portal has handed out the answer, and this gives the dialog thread time to pass it on, so
  // the frame below has something it could take.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  driver->frame();
  EXPECT_TRUE(app().csv_pick);

  EXPECT_TRUE(std::holds_alternative<PollOutcome::Succeeded>(finish(id).v));
  EXPECT_FALSE(app().csv_pick);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(app().session.status.kind, SessionStatus::Info);
}

TEST_F(Export, WithNothingTrackedTheFrameFinishesTheExport) {
  const fs::path first = dir / "execute.csv", second = dir / "immediate.csv";
  // Even with kTracked, execute_operation leaves no invocation to poll, so it falls to the frames
  // to finish the export.
  ASSERT_TRUE(std::holds_alternative<ExecuteOutcome::Succeeded>(
      app().execute_operation(kTracked, kOperationAddress, export_op().to_json()).v));
  portal().answer(brem_ui::PickAnswer(first));
  frames_until_export_done();
  EXPECT_FALSE(app().csv_pick);
  EXPECT_EQ(app().session.status.kind, SessionStatus::Info) << app().session.status.text;
  EXPECT_FALSE(read_file(first).empty());

  // The next export is accepted again.
  ASSERT_TRUE(std::holds_alternative<StartOutcome::Completed>(start(export_op(), kImmediate).v));
  portal().answer(brem_ui::PickAnswer(second));
  frames_until_export_done();
  EXPECT_FALSE(app().csv_pick);
  // Exporting does not use up the current result, so both files hold the same bytes.
  EXPECT_EQ(read_file(second), read_file(first));
}

}  // namespace
}  // namespace cobble
