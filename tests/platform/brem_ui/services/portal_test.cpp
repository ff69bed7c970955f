// The file portal: each kind of answer, the dialog's own named thread, the
// desktop dialog programs run without a shell, and the in-window prompt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "brem/thread.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/runtime.hpp"
#include "brem_ui/services/portal.hpp"
#include "brem_ui/services/save_prompt.hpp"
#include "services_app.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using namespace brem_ui;
namespace fs = std::filesystem;

namespace {

using test_support::TempDir;

// Sends save requests through each kind of portal backend and checks what comes back to the
// caller. csv_request builds one fixed request, send() hands it to the installed backend and
// returns a receiver, and wait_answer polls that receiver until it holds an answer or reads as
// closed. The installed backend is shared by the whole process, so a test puts its own in place,
// by BackendScope or by building a runtime with a PortalService, before it sends. PATH and HOME
// are shared in the same way, so tests that change them save the old values first.
PickRequest csv_request() {
  return PickRequest::save("Export query results", "Export CSV", "query-results.csv")
      .filter(FileFilter::create("CSV (comma-separated values)").glob("*.csv"))
      .thread_name("cobble-export-csv");
}

// Polls until the receiver has something other than "nothing yet".
PickReceiver::Poll wait_answer(PickReceiver& rx) {
  // Starting from Empty means that a wait which ends without an answer hands Empty back, and the
  // caller's own check then fails.
  PickReceiver::Poll p = PickReceiver::Empty{};
  test_support::eventually([&] {
    // The poll's result is kept in p because reading an answer uses it up: another try_recv after
    // the wait would return Closed in its place.
    p = rx.try_recv();
    return !std::holds_alternative<PickReceiver::Empty>(p);
  });
  return p;
}

// Remembers the thread each request ran on, then answers as told.
class RecordingBackend : public portal::Backend {
 public:
  // An empty optional makes run() end without an answer, which the receiver sees as Closed.
  explicit RecordingBackend(std::optional<PickAnswer> a) : answer_(std::move(a)) {}
  // Runs on the dialog's thread, not the test's. The answer is returned as a copy, so one backend
  // can serve several requests.
  std::optional<PickAnswer> run(const PickRequest& r) override {
    std::lock_guard lock(mu);
    thread = std::string(brem::current_thread_name());
    title = r.title();
    return answer_;
  }
  // Guards thread and title, which the dialog thread writes and the test reads. It is public so
  // that the test can hold it while reading them.
  std::mutex mu;
  std::string thread, title;

 private:
  std::optional<PickAnswer> answer_;
};

// Keeps a backend installed for one block and removes it even when an ASSERT leaves the test
// early. The destructor installs null, not the backend that was there before, so scopes are not
// meant to nest.
struct BackendScope {
  explicit BackendScope(std::shared_ptr<portal::Backend> b) { portal::set_backend(std::move(b)); }
  ~BackendScope() { portal::set_backend(nullptr); }
};

TEST(Portal, RequestsCarryWhatTheyWereGiven) {
  PickRequest r = csv_request();
  EXPECT_EQ(r.kind(), PickRequest::Kind::Save);
  EXPECT_EQ(r.title(), "Export query results");
  EXPECT_EQ(r.accept_label(), "Export CSV");
  EXPECT_EQ(r.suggested_name(), "query-results.csv");
  ASSERT_EQ(r.filters().size(), 1u);
  // Compares the label and the whole pattern list at once, so an extra pattern would fail too.
  EXPECT_EQ(r.filters()[0], (FileFilter{"CSV (comma-separated values)", {"*.csv"}}));
  EXPECT_EQ(r.dialog_thread_name(), "cobble-export-csv");
}

TEST(Portal, EveryKindOfAnswerArrivesOnceFromTheNamedThread) {
  struct Case {
    const char* name;
    std::optional<PickAnswer> answer;
    bool closed;
  };
  const std::vector<Case> cases = {
      {"path", PickAnswer(fs::path("/tmp/out.csv")), false},
      {"cancelled", PickAnswer(PickCancelled{}), false},
      {"failed", PickAnswer(PickFailed{"no display"}), false},
      {"closed without an answer", std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A new backend for each case, so the thread and title checked below cannot be left over from
    // the case before.
    auto backend = std::make_shared<RecordingBackend>(c.answer);
    BackendScope scope(backend);
    PickReceiver rx = csv_request().send();
    auto got = wait_answer(rx);
    if (c.closed) {
      EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(got)) << c.name;
    } else {
      // Must be an ASSERT: std::get on the next line throws if the receiver holds anything else.
      ASSERT_TRUE(std::holds_alternative<PickAnswer>(got)) << c.name;
      EXPECT_EQ(std::get<PickAnswer>(got), *c.answer) << c.name;
      // Answered once: afterwards the receiver reads as closed.
      EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(rx.try_recv())) << c.name;
    }
    std::lock_guard lock(backend->mu);
    EXPECT_EQ(backend->thread, "cobble-export-csv") << c.name;
    EXPECT_EQ(backend->title, "Export query results");
  }
}

TEST(Portal, WithoutABackendTheRequestFailsAtOnce) {
  // Clears whatever backend an earlier test or runtime may have installed.
  portal::set_backend(nullptr);
  PickReceiver rx = csv_request().send();
  // One poll with no waiting: the failure has to be there already when send() returns.
  auto got = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
  EXPECT_TRUE(std::holds_alternative<PickFailed>(std::get<PickAnswer>(got)));
}

TEST(Portal, ScriptedAnswersGoToTheWaitingRequestOrTheNextOne) {
  auto scripted = std::make_shared<portal::ScriptedBackend>();
  BackendScope scope(scripted);

  // Pending first, answered after.
  PickReceiver first = csv_request().send();
  // send() returns before the dialog thread has reached the backend. Without this wait the answer
  // below could be stored ahead of the request, and the pending case would not be tested.
  test_support::eventually([&] { return scripted->waiting() > 0; });
  ASSERT_EQ(scripted->waiting(), 1u);
  EXPECT_TRUE(std::holds_alternative<PickReceiver::Empty>(first.try_recv()));
  scripted->answer(PickAnswer(fs::path("/data/a.csv")));
  auto a = wait_answer(first);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(a));
  EXPECT_EQ(std::get<fs::path>(std::get<PickAnswer>(a)), fs::path("/data/a.csv"));

  // Answered before the request comes.
  scripted->answer(std::nullopt);
  PickReceiver second = csv_request().send();
  // An empty optional given in advance counts as a scripted answer of its own: the request ends as
  // Closed and does not go on waiting.
  EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(wait_answer(second)));

  // Shutting down closes whatever still waits.
  PickReceiver third = csv_request().send();
  // The request has to be waiting before the shutdown, or there would be nothing pending for it to
  // close.
  test_support::eventually([&] { return scripted->waiting() > 0; });
  scripted->shut_down();
  EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(wait_answer(third)));
}

// A stand-in for zenity: records its arguments, then answers as $FAKE_ANSWER says.
void write_fake_dialog(const fs::path& dir, const std::string& name) {
  fs::path p = dir / name;
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is started. It writes one argument per line; "cancel" exits
  // with 1, "broken" writes to stderr and exits with 255, and any other value is echoed as the
  // chosen path.
  std::ofstream(p) << "#!/bin/sh\n"
                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ARGS\"\n"
                      "case \"$FAKE_ANSWER\" in\n"
                      "  cancel) exit 1 ;;\n"
                      "  broken) echo 'cannot open display' >&2; exit 255 ;;\n"
                      "  *) echo \"$FAKE_ANSWER\" ;;\n"
                      "esac\n";
  // A new file has no execute permission, and without it the script could not be started by name.
  fs::permissions(p, fs::perms::owner_all);
}

TEST(Portal, DesktopDialogProgramsGetTheRequestAsArgumentsNotAsShellText) {
  TempDir dir;
  write_fake_dialog(dir.path(), "zenity");
  // Copied into a string at once, because setenv may invalidate the pointer that getenv returned.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The fake's directory comes first, so it is found ahead of a real zenity in /usr/bin.
  setenv("PATH", (dir.path().string() + ":/usr/bin:/bin").c_str(), 1);
  // A fixed home makes the --filename argument predictable. The folder need not exist, since the
  // fake only records the path.
  setenv("HOME", "/home/someone", 1);
  fs::path args_file = dir.path() / "args";
  setenv("FAKE_ARGS", args_file.c_str(), 1);
  // Keeps the choice of dialog program from depending on the desktop the tests run under.
  unsetenv("XDG_CURRENT_DESKTOP");

  auto dialogs = portal::system_dialogs();
  ASSERT_TRUE(dialogs);
  BackendScope scope(dialogs);
  // This file appears only if something runs the $(touch ...) in the title as shell text.
  fs::path marker = dir.path() / "injected";
  PickRequest r =
      PickRequest::save("Export $(touch " + marker.string() + ") `x`", "Export CSV", "a b.csv")
          .filter(FileFilter::create("CSV (comma-separated values)").glob("*.csv"));

  struct Case {
    const char* fake;
    // Returns void because ASSERT macros, used in the "broken" check, leave the function with a
    // plain return.
    std::function<void(const PickAnswer&)> check;
  };
  const std::vector<Case> cases = {
      {"/home/someone/chosen file.csv",
       [](const PickAnswer& a) {
         EXPECT_EQ(std::get<fs::path>(a), fs::path("/home/someone/chosen file.csv"));
       }},
      {"cancel",
       [](const PickAnswer& a) { EXPECT_TRUE(std::holds_alternative<PickCancelled>(a)); }},
      {"broken",
       [](const PickAnswer& a) {
         ASSERT_TRUE(std::holds_alternative<PickFailed>(a));
         // The message joins the program's name, its exit status and its stderr text without the
         // final newline.
         EXPECT_EQ(std::get<PickFailed>(a).message,
                   "zenity ended with status 255: cannot open display");
       }},
  };
  for (const Case& c : cases) {
    // Set before send(), so the program inherits this case's value when it starts.
    setenv("FAKE_ANSWER", c.fake, 1);
    PickReceiver rx = r.send();
    auto got = wait_answer(rx);
    ASSERT_TRUE(std::holds_alternative<PickAnswer>(got)) << c.fake;
    c.check(std::get<PickAnswer>(got));
  }
  // Every run truncates the file, so it holds the arguments of the last case, "broken". The
  // request is the same in all three, so the choice of run does not matter.
  std::ifstream in(args_file);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // One line per argument: a title or path split at its spaces would show up here as extra
  // elements.
  EXPECT_EQ(args, (std::vector<std::string>{"--file-selection", "--save",
                                            "--title=Export $(touch " + marker.string() + ") `x`",
                                            "--filename=/home/someone/a b.csv",
                                            "--file-filter=CSV (comma-separated values) | *.csv"}));
  EXPECT_FALSE(fs::exists(marker));

  setenv("PATH", old_path.c_str(), 1);
  setenv("HOME", old_home.c_str(), 1);
  unsetenv("FAKE_ARGS");
  unsetenv("FAKE_ANSWER");
}

TEST(Portal, NoDialogProgramOnThePath) {
  TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The new directory is empty and is the whole PATH, so no dialog program can be found.
  setenv("PATH", dir.path().c_str(), 1);
  EXPECT_FALSE(portal::system_dialogs());
  setenv("PATH", old_path.c_str(), 1);
}

// A runtime as the window builds it (not headless), with the in-window prompt.
struct WindowRuntime {
  std::unique_ptr<Runtime> rt;
  // Borrowed: the runtime holds the prompt as a service, so this pointer is good only while rt
  // lives.
  SavePrompt* prompt = nullptr;
  WindowRuntime() {
    auto app = std::make_unique<launch::App>("org.brem.test");
    auto root = std::make_unique<services_test::OpsRoot>();
    rt = std::make_unique<Runtime>(std::move(app), persist::in_memory(), std::move(root),
                                   RuntimeOptions{});
    auto p = std::make_shared<SavePrompt>();
    prompt = p.get();
    // Connects send() to the prompt: the portal service gets the prompt's backend, and the same
    // prompt is then added as a service of its own.
    rt->add_service(std::make_shared<portal::PortalService>(p->backend()));
    rt->add_service(p);
  }
  void frames_until_open() {
    // The request comes in from another thread and the prompt opens as frames run, so each poll
    // draws a frame before it looks.
    test_support::eventually([&] {
      rt->frame();
      return prompt->is_open();
    });
  }
};

TEST(SavePrompt, PrefilledInTheHomeFolderAndAnsweredFromTheKeyboard) {
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  WindowRuntime w;
  // Sent only after the runtime exists, since building it is what puts the prompt's backend in
  // place.
  PickReceiver rx = csv_request().send();
  w.frames_until_open();
  ASSERT_TRUE(w.prompt->is_open());
  EXPECT_EQ(w.prompt->path_text(), "/home/someone/query-results.csv");
  auto tree = w.rt->access_tree();
  ASSERT_TRUE(tree);
  // Points into tree, so tree has to stay alive while dialog is used.
  const AccessNode* dialog = tree->root.find("brem.save-prompt");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->label, "Export query results");
  EXPECT_TRUE(dialog->modal);
  EXPECT_EQ(w.rt->text_input_kind(), TextInputKind::SingleLine);

  // Replace ".csv" by "-2.csv": the caret moves, Backspace edits, text comes from text events.
  for (int i = 0; i < 4; ++i) w.rt->deliver(KeyEvent{Key::named(NamedKey::ArrowLeft)}, {});
  // Four steps left from the end put the caret before ".csv", so "-2" lands between
  // "query-results" and the extension.
  w.rt->deliver(TextEvent{"-2"}, {});
  EXPECT_EQ(w.prompt->path_text(), "/home/someone/query-results-2.csv");
  w.rt->frame();
  EXPECT_FALSE(w.rt->scene().empty());
  // Keys go to the prompt, not the window, while it shows.
  auto* root = static_cast<services_test::OpsRoot*>(&w.rt->root());
  EXPECT_TRUE(w.rt->deliver(KeyEvent{Key::named(NamedKey::Enter)}, {}));
  auto got = wait_answer(rx);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
  EXPECT_EQ(std::get<fs::path>(std::get<PickAnswer>(got)),
            fs::path("/home/someone/query-results-2.csv"));
  EXPECT_FALSE(w.prompt->is_open());
  // The root records the operations that reach it; an empty list shows that none of the typing
  // leaked through to the window.
  EXPECT_TRUE(root->calls.empty());

  // Escape cancels; "~/" stands for the home folder.
  PickReceiver second = csv_request().send();
  w.frames_until_open();
  w.rt->deliver(KeyEvent{Key::named(NamedKey::Escape)}, {});
  auto cancelled = wait_answer(second);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(cancelled));
  EXPECT_TRUE(std::holds_alternative<PickCancelled>(std::get<PickAnswer>(cancelled)));

  PickReceiver third = csv_request().send();
  w.frames_until_open();
  // Sets and accepts the path through the accessibility actions instead of keys. set_value
  // replaces the whole prefilled text, and "~/exports/x.csv" becomes "/home/someone/exports/x.csv"
  // in the answer.
  EXPECT_TRUE(
      w.rt->semantic("brem.save-prompt.path", SemanticAction::set_value("~/exports/x.csv")));
  EXPECT_TRUE(w.rt->semantic("brem.save-prompt.accept", SemanticAction::of(ActionKind::Activate)));
  auto tilde = wait_answer(third);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(tilde));
  EXPECT_EQ(std::get<fs::path>(std::get<PickAnswer>(tilde)),
            fs::path("/home/someone/exports/x.csv"));
  setenv("HOME", old_home.c_str(), 1);
}

TEST(SavePrompt, ClosingTheWindowClosesTheDialogWithoutAnAnswer) {
  // Declared outside the block so that the receiver outlives the runtime and can still be read
  // after it is gone.
  PickReceiver rx;
  {
    WindowRuntime w;
    rx = csv_request().send();
    w.frames_until_open();
    ASSERT_TRUE(w.prompt->is_open());
  }
  EXPECT_TRUE(std::holds_alternative<PickReceiver::Closed>(wait_answer(rx)));
}

TEST(PortalInHeadlessRuns, TheScriptAnswersAndNoDesktopDialogRuns) {
  services_test::OpsRoot* root = nullptr;
  headless::Driver d(services_test::ops_record(&root));
  auto* service = d.runtime().service<portal::PortalService>();
  ASSERT_TRUE(service);
  ASSERT_TRUE(service->scripted());
  PickReceiver rx = csv_request().send();
  // No wait for the request is needed here: the script serves a waiting request or keeps the
  // answer for the next one.
  service->scripted()->answer(PickAnswer(PickFailed{"scripted"}));
  auto got = wait_answer(rx);
  ASSERT_TRUE(std::holds_alternative<PickAnswer>(got));
  // Only the script could have supplied this text, so no other backend answered.
  EXPECT_EQ(std::get<PickFailed>(std::get<PickAnswer>(got)).message, "scripted");
}

}  // namespace
