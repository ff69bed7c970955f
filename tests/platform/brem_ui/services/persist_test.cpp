// The document file: kept across runs, written atomically (a process killed
// in the middle of saving never leaves a damaged file), unreadable files kept
// aside, one process per file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/services/file_store.hpp"
#include "docstore/document.hpp"
#include "services_app.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

using namespace brem_ui;
using namespace brem_ui::persist;
namespace fs = std::filesystem;

namespace {

using test_support::TempDir;

void put_text(docstore::Document& d, const char* key, std::string value) {
  ASSERT_TRUE(d.put(docstore::ROOT, key, docstore::Scalar::str(std::move(value))));
}

std::vector<fs::path> aside_files(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".unreadable-") != std::string::npos)
      out.push_back(e.path());
  return out;
}

TEST(DocumentFile, SavedThenReopenedIsTheSameDocument) {
  TempDir dir;
  fs::path file = dir / "doc.json";
  nlohmann::ordered_json before;
  std::vector<docstore::ChangeHash> heads;
  {
    auto store = FileStore::open(file);
    ASSERT_TRUE(store) << store.error();
    docstore::Document& d = (*store)->document();
    put_text(d, "name", "Sample · chinook");
    auto list = d.put_object(docstore::ROOT, "queries", docstore::ObjType::List);
    ASSERT_TRUE(list);
    auto q = d.insert_object(*list, 0, docstore::ObjType::Map);
    ASSERT_TRUE(q);
    ASSERT_TRUE(d.put(*q, "sql", docstore::Scalar::str("SELECT 1")));
    auto text = d.put_object(docstore::ROOT, "editor", docstore::ObjType::Text);
    ASSERT_TRUE(d.splice_text(*text, 0, 0, "SELECT * FROM tracks;"));
    d.commit();
    ASSERT_TRUE((*store)->flush());
    before = d.to_json();
    heads = d.get_heads();
  }  // closing writes what is pending
  auto again = FileStore::open(file);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)->document().to_json(), before);
  EXPECT_EQ((*again)->document().get_heads(), heads);
  EXPECT_FALSE((*again)->notice());
}

TEST(DocumentFile, WritesFollowTheDelayAndBatchCommits) {
  TempDir dir;
  fs::path file = dir / "doc.json";
  auto store = FileStore::open(file, FileOptions{std::chrono::milliseconds(200)});
  ASSERT_TRUE(store);
  FileStore& s = **store;
  std::string empty = test_support::read_file(file);  // a missing file is created at once
  ASSERT_FALSE(empty.empty());
  time::Instant start = time::now();
  for (int i = 0; i < 5; ++i) {
    put_text(s.document(), "n", std::to_string(i));
    s.document().commit();
    ASSERT_TRUE(s.flush());
  }
  EXPECT_TRUE(s.dirty());
  s.tick(start);
  EXPECT_EQ(s.writes(), 0u);
  s.tick(start + std::chrono::milliseconds(100));
  EXPECT_EQ(s.writes(), 0u);
  s.tick(start + std::chrono::seconds(1));
  EXPECT_FALSE(s.dirty());
  ASSERT_TRUE(s.save_now());
  EXPECT_EQ(s.writes(), 1u);  // five commits, one write
  auto loaded = docstore::Document::load(test_support::read_file(file));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->to_json()["n"], "4");
}

TEST(DocumentFile, UnreadableFilesAreKeptAsideAndAnEmptyDocumentStarts) {
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"format\": \"docstore\", \"version\": 1, \"root\": [\"map\", 0, [["},
      {"a later format",
       R"({"format":"docstore","version":99,"next_id":1,"heads":[],"root":["map",0,[]]})"},
      {"other JSON", R"({"hello": "world"})"},
      {"binary", std::string("\x00\x01\x02\xff", 4)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path file = dir / "doc.json";
    std::ofstream(file, std::ios::binary) << c.content;
    ::testing::internal::CaptureStderr();
    auto store = FileStore::open(file);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store) << c.name << ": " << store.error();
    ASSERT_TRUE((*store)->notice()) << c.name;
    EXPECT_NE((*store)->notice()->find("could not be read"), std::string::npos)
        << *(*store)->notice();
    EXPECT_NE(err.find(*(*store)->notice()), std::string::npos) << c.name;
    EXPECT_EQ((*store)->document().keys(docstore::ROOT).size(), 0u) << c.name;
    auto aside = aside_files(dir.path());
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(test_support::read_file(aside[0]), c.content) << c.name;  // byte for byte
    EXPECT_NE((*store)->notice()->find(aside[0].string()), std::string::npos);
    EXPECT_TRUE(docstore::Document::load(test_support::read_file(file)))
        << c.name;  // a fresh, valid file
  }
}

TEST(DocumentFile, OnlyCommittedStateIsWrittenAndClosingKeepsTheRest) {
  TempDir dir;
  fs::path file = dir / "doc.json";
  {
    auto store = FileStore::open(file, FileOptions{std::chrono::milliseconds(0)});
    ASSERT_TRUE(store);
    FileStore& s = **store;
    put_text(s.document(), "a", "committed");
    s.document().commit();
    ASSERT_TRUE(s.flush());
    put_text(s.document(), "b", "open transaction");
    s.tick(time::now() + std::chrono::seconds(1));
    EXPECT_TRUE(s.dirty());  // waits for the commit
    EXPECT_EQ(s.writes(), 0u);
    put_text(s.document(), "c", "never committed by the frame");
  }
  auto again = FileStore::open(file);
  ASSERT_TRUE(again);
  auto j = (*again)->document().to_json();
  EXPECT_EQ(j["a"], "committed");
  EXPECT_EQ(j["c"], "never committed by the frame");
  EXPECT_FALSE((*again)->document().has_pending());
}

TEST(DocumentFile, TheWindowSaysWhenTheFileWasKeptAside) {
  TempDir dir;
  fs::path file = dir / "shared.json";
  std::ofstream(file) << "{broken";
  headless::Options o;
  o.document_file = file;
  ::testing::internal::CaptureStderr();
  headless::Driver d(services_test::ops_record(nullptr), o);
  (void)::testing::internal::GetCapturedStderr();
  d.frame();
  auto notice = d.find("brem.notice");
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->role, Role::Status);
  EXPECT_NE(notice->label.find("could not be read"), std::string::npos) << notice->label;
  EXPECT_NE(notice->label.find(".unreadable-"), std::string::npos) << notice->label;
  bool drawn = false;
  for (const TextRun* t : d.scene().texts())
    drawn = drawn || t->text.find("could not be read") != std::string::npos;
  EXPECT_TRUE(drawn);
  if (const char* out = std::getenv("BREM_PALETTE_PNG")) {
    ASSERT_TRUE(d.save_png(std::string(out) + "-notice.png"));
  }
  EXPECT_TRUE(d.semantic("brem.notice.dismiss", SemanticAction::of(ActionKind::Activate)));
  EXPECT_FALSE(d.find("brem.notice"));
  d.frame();
  EXPECT_FALSE(d.find("brem.notice"));  // said once
}

TEST(DocumentFile, AnEmptyFileIsAnEmptyDocument) {
  TempDir dir;
  fs::path file = dir / "doc.json";
  std::ofstream(file).close();
  auto store = FileStore::open(file);
  ASSERT_TRUE(store);
  EXPECT_FALSE((*store)->notice());
  EXPECT_TRUE(aside_files(dir.path()).empty());
}

TEST(DocumentFile, ASecondInstanceIsRefusedUntilTheFirstCloses) {
  TempDir dir;
  fs::path file = dir / "doc.json";
  auto first = FileStore::open(file);
  ASSERT_TRUE(first);
  auto second = FileStore::open(file);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("already open in another instance"), std::string::npos)
      << second.error();
  EXPECT_NE(second.error().find(file.string()), std::string::npos);
  first->reset();
  EXPECT_TRUE(FileStore::open(file));
}

TEST(DocumentFile, PathsThatCannotHoldADocument) {
  TempDir dir;
  fs::create_directories(dir / "a-folder");
  auto folder = FileStore::open(dir / "a-folder");
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("not a regular file"), std::string::npos);
  auto nowhere = FileStore::open(dir / "missing" / "doc.json");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().find("does not exist"), std::string::npos);
}

TEST(DocumentFile, ALinkToAnythingButADocumentIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // the target's bytes; none: no such file
    bool folder = false;
  };
  const std::vector<Case> cases = {
      {"a file of the user's that is no document", std::string("user:x:1000:1000::/home/user\n")},
      {"an empty file", std::string()},
      {"nothing (a dangling link)", std::nullopt},
      {"a folder", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path other = dir / "other";
    fs::create_directories(other);
    const fs::path target = other / "target";
    if (c.file) test_support::write_file(target, *c.file);
    if (c.folder) fs::create_directories(target);
    const std::vector<std::string> before = test_support::names_in(other);
    const fs::path link = dir / "doc.json";
    fs::create_symlink(target, link);

    auto store = FileStore::open(link);
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().find("is a symbolic link to"), std::string::npos) << store.error();
    EXPECT_NE(store.error().find("nothing was changed"), std::string::npos) << store.error();
    EXPECT_EQ(store.error().find('\n'), std::string::npos) << store.error();
    // The target as it was, nothing made beside it, the link as it was.
    EXPECT_EQ(test_support::names_in(other), before);
    if (c.file) {
      EXPECT_EQ(test_support::read_file(target), *c.file);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
  }
}

TEST(DocumentFile, ALinkToADocumentIsReadAndWrittenWhereItPoints) {
  TempDir dir;
  fs::create_directories(dir / "other");
  const fs::path real = dir / "other" / "real.json";
  {
    auto store = FileStore::open(real);
    ASSERT_TRUE(store) << store.error();
    put_text((*store)->document(), "a", "before");
    (*store)->document().commit();
    ASSERT_TRUE((*store)->flush());
  }
  const fs::path link = dir / "doc.json";
  fs::create_symlink(real, link);
  {
    auto store = FileStore::open(link);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE((*store)->notice());
    EXPECT_EQ((*store)->document().to_json()["a"], "before");
    put_text((*store)->document(), "a", "after");
    (*store)->document().commit();
    ASSERT_TRUE((*store)->flush());
    ASSERT_TRUE((*store)->save_now());
  }
  EXPECT_TRUE(fs::is_symlink(link));
  auto loaded = docstore::Document::load(test_support::read_file(real));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->to_json()["a"], "after");
  EXPECT_TRUE(aside_files(dir / "other").empty());
}

TEST(DocumentFile, FilesPlantedBesideTheDocumentAreNeverFollowed) {
  TempDir dir;
  fs::create_directories(dir / "other");
  const fs::path victim = dir / "other" / "victim";
  const std::string precious = "precious\n";
  test_support::write_file(victim, precious);
  const fs::path file = dir / "doc.json";
  // Where the save's temporary file used to be, and two that a killed save
  // could have left (one of them a link).
  fs::create_symlink(victim, dir / "doc.json.tmp");
  test_support::write_file(dir / "doc.json.tmp-0123456789ab", "half a save");
  fs::create_symlink(victim, dir / "doc.json.tmp-abcdefabcdef");
  // A file of the user's that only looks like one: as long, but no hex digits.
  test_support::write_file(dir / "doc.json.tmp-keep-me.json", precious);
  {
    auto store = FileStore::open(file);  // writes the fresh document at once
    ASSERT_TRUE(store) << store.error();
    put_text((*store)->document(), "a", "saved");
    (*store)->document().commit();
    ASSERT_TRUE((*store)->flush());
    ASSERT_TRUE((*store)->save_now());
  }
  EXPECT_EQ(test_support::read_file(victim), precious);
  EXPECT_FALSE(fs::is_symlink(file));
  auto loaded = docstore::Document::load(test_support::read_file(file));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->to_json()["a"], "saved");
  EXPECT_EQ(test_support::names_in(dir.path()),
            (std::vector<std::string>{"doc.json", "doc.json.lock", "doc.json.tmp",
                                      "doc.json.tmp-keep-me.json", "other"}));
  EXPECT_EQ(test_support::read_file(dir / "doc.json.tmp-keep-me.json"), precious);

  // A lock planted as a link, dangling or not, is refused rather than opened.
  const fs::path made = dir / "other" / "made-by-the-lock";
  fs::remove(dir / "doc.json.lock");
  fs::create_symlink(made, dir / "doc.json.lock");
  auto refused = FileStore::open(file);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is a symbolic link"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(made));
  fs::remove(dir / "doc.json.lock");
  fs::create_symlink(victim, dir / "doc.json.lock");
  EXPECT_FALSE(FileStore::open(file));
  EXPECT_EQ(test_support::read_file(victim), precious);
}

TEST(DocumentFile, ASaveFailureNoticeGoesOnceASaveSucceeds) {
  TempDir dir;
  const fs::path folder = dir / "docs";
  fs::create_directories(folder);
  headless::Options o;
  o.document_file = folder / "shared.json";
  services_test::OpsRoot* root = nullptr;
  headless::Driver d(services_test::ops_record(&root), o);
  auto save_notice = [&]() -> std::optional<std::string> {
    d.frame();
    auto notice = d.find("brem.notice");
    if (notice && notice->label.find("Saving the document failed") != std::string::npos)
      return notice->label;
    return std::nullopt;
  };
  // Without its folder the save cannot make its temporary file.
  fs::remove_all(folder);
  root->host.dispatch_with_context({}, "test.doc", services_test::put("a", "1"), {});
  d.settle();
  ASSERT_TRUE(test_support::eventually([&] { return save_notice().has_value(); }));
  EXPECT_NE(save_notice()->find("No such file or directory"), std::string::npos) << *save_notice();

  fs::create_directories(folder);
  root->host.dispatch_with_context({}, "test.doc", services_test::put("a", "2"), {});
  d.settle();
  auto& store = static_cast<FileStore&>(d.runtime().store());
  ASSERT_TRUE(test_support::eventually([&] { return !store.last_error() && store.writes() >= 2; }));
  EXPECT_TRUE(test_support::eventually([&] { return !save_notice(); })) << *save_notice();
  auto loaded = docstore::Document::load(test_support::read_file(folder / "shared.json"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->to_json()["a"], "2");
}

TEST(DocumentFile, ShuttingDownSavesAndFreesTheFileBeforeTheApplicationStops) {
  TempDir dir;
  const fs::path file = dir / "shared.json";
  headless::Options o;
  o.document_file = file;
  bool dropped = false;
  {
    services_test::OpsRoot* root = nullptr;
    headless::Driver d(services_test::ops_record(&root), o);
    root->host.dispatch_with_context({}, "test.doc", services_test::put("saved", "at quit"), {});
    d.frame();
    // A root slow to stop (its worker on a server that no longer answers)
    // finds the document already saved and its lock free.
    root->on_drop = [&] {
      dropped = true;
      auto other = FileStore::open(file);
      ASSERT_TRUE(other) << other.error();
      EXPECT_EQ((*other)->document().to_json()["saved"], "at quit");
    };
  }
  EXPECT_TRUE(dropped);
}

TEST(DocumentFile, DocumentPaths) {
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* old_xdg_c = std::getenv("XDG_DATA_HOME");
  std::optional<std::string> old_xdg =
      old_xdg_c ? std::optional<std::string>(old_xdg_c) : std::nullopt;
  setenv("HOME", "/home/someone", 1);
  struct Case {
    const char* xdg;  // nullptr: unset
    Target target;
    std::optional<std::string> expect;  // none: refused
  };
  const std::vector<Case> cases = {
      {nullptr,
       {"org.example.app", {}, {}, false},
       "/home/someone/.local/share/org.example.app/document.json"},
      {"/data", {"org.example.app", {}, {}, false}, "/data/org.example.app/document.json"},
      {"relative/dir",
       {"org.example.app", {}, {}, false},
       "/home/someone/.local/share/org.example.app/document.json"},
      {"",
       {"org.example.app", {}, {}, false},
       "/home/someone/.local/share/org.example.app/document.json"},
      {"/data", {"org.example.app", fs::path("/srv/app"), {}, false}, "/srv/app/document.json"},
      {"/data", {"org.example.app", {}, fs::path("/tmp/mine.json"), false}, "/tmp/mine.json"},
      {"/data", {"../escape", {}, {}, false}, std::nullopt},
      {"/data", {"", {}, {}, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.xdg)
      setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      unsetenv("XDG_DATA_HOME");
    auto p = document_path(c.target);
    if (c.expect) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->string(), *c.expect);
    } else {
      EXPECT_FALSE(p) << c.target.app_id;
    }
  }
  setenv("HOME", old_home.c_str(), 1);
  if (old_xdg)
    setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(DocumentFile, TheDefaultPlaceIsMadePrivateToTheUser) {
  TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  std::optional<std::string> old_xdg = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  {
    auto store = persist::open(Target{"org.example.app", {}, {}, false});
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ((*store)->path(), dir / "org.example.app" / "document.json");
    EXPECT_TRUE(fs::exists((*store)->path()));
    auto perms = fs::status(dir / "org.example.app").permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  if (old_xdg)
    setenv("XDG_DATA_HOME", old_xdg->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(DocumentFile, TheToolkitKeepsTheDocumentAcrossRuns) {
  TempDir dir;
  fs::path file = dir / "shared.json";
  headless::Options o;
  o.document_file = file;
  {
    services_test::OpsRoot* root = nullptr;
    headless::Driver d(services_test::ops_record(&root), o);
    root->host.dispatch_with_context({}, "test.doc", services_test::put("saved", "kept"), {});
    d.settle();
    EXPECT_TRUE(d.settled());  // settling waits for the write to start
    // A second run on the same file while this one lives is refused.
    auto other = headless::Driver::create(services_test::ops_record(nullptr), o);
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().find("already open"), std::string::npos) << other.error();
  }
  auto loaded = docstore::Document::load(test_support::read_file(file));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->to_json()["saved"], "kept");
  headless::Driver again(services_test::ops_record(nullptr), o);
  EXPECT_EQ(again.document().to_json()["saved"], "kept");
}

// The crash test's child reports on this descriptor: before each save a
// 'b' and the number it saves, after a save is on disk an 's' and that number.
constexpr int kCrashReportFd = 3;

void report_save(char what, uint64_t n) {
  char msg[9];
  msg[0] = what;
  std::memcpy(msg + 1, &n, sizeof n);
  (void)!::write(kCrashReportFd, msg, sizeof msg);  // one write under PIPE_BUF: never split
}

// The child of the crash test: saves ever larger documents as fast as it can
// until it is killed. Growing, so that a file that shrinks is being rewritten.
TEST(DocumentFileCrash, ChildWriter) {
  const char* target = std::getenv("BREM_CRASH_CHILD");
  if (!target) GTEST_SKIP() << "runs only as the crash test's child process";
  auto store = FileStore::open(target, FileOptions{std::chrono::milliseconds(0)});
  if (!store) std::_Exit(3);
  docstore::Document& d = (*store)->document();
  // Counting on from what the previous child saved.
  for (uint64_t i = d.to_json().value("n", uint64_t{0}) + 1;; ++i) {
    (void)d.put(docstore::ROOT, "n", docstore::Scalar::u64(i));
    (void)d.put(docstore::ROOT, "payload",
                docstore::Scalar::str(std::string(1000000 + i * 1000, 'x')));
    d.commit();
    (void)(*store)->flush();
    report_save('b', i);
    if ((*store)->save_now()) report_save('s', i);
  }
}

// What the parent knows of its child's saves.
struct ChildSaves {
  uint64_t begun = 0;  // the number of the latest save begun
  uint64_t done = 0;   // the number of the latest save on disk
  int completed = 0;   // saves on disk by this child
  bool gone = false;   // the child closed its end: it died
};

// Reads one report, waiting for it (`wait`) or not; false when there is none
// (or the child is gone and nothing is left).
bool read_report(int fd, ChildSaves& saves, char& what, bool wait) {
  pollfd p{fd, POLLIN, 0};
  // The bound is only a safety net against a hung child.
  if (::poll(&p, 1, wait ? 120000 : 0) <= 0) return false;
  char msg[9];
  if (::read(fd, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) {
    saves.gone = true;
    return false;
  }
  what = msg[0];
  uint64_t n = 0;
  std::memcpy(&n, msg + 1, sizeof n);
  if (what == 'b') saves.begun = n;
  if (what == 's') {
    saves.done = n;
    ++saves.completed;
  }
  return true;
}

TEST(DocumentFileCrash, KilledWhileSavingNeverLeavesADamagedFile) {
  if (std::getenv("BREM_CRASH_CHILD")) GTEST_SKIP();
  TempDir dir;
  fs::path file = dir / "doc.json";
  // A save's temporary file, under its fresh name, shows a write under way.
  auto saving = [&] {
    for (auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("doc.json.tmp-", 0) == 0) return true;
    return false;
  };
  std::mt19937 rng(12345);
  uint64_t last_n = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string env_var = "BREM_CRASH_CHILD=" + file.string();
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    env_strings.push_back(env_var);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=DocumentFileCrash.ChildWriter";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, report[1], kCrashReportFd);
    int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    ASSERT_EQ(spawned, 0);

    // Where to kill, chosen by what the child reports rather than by time:
    // at the moment a save begins, once its temporary file is seen, or just
    // after a save is on disk; after one to three of its saves.
    const int mode = static_cast<int>(rng() % 3);
    const int after = 1 + static_cast<int>(rng() % 3);
    ChildSaves saves;
    saves.done = last_n;
    char what = 0;
    bool reporting = true;
    if (mode == 0) {
      while ((reporting = read_report(report[0], saves, what, true)))
        if (what == 'b' && saves.completed + 1 >= after) break;
    } else if (mode == 1) {
      while ((reporting = read_report(report[0], saves, what, true)))
        if (what == 's' && saves.completed >= after) break;
    } else {
      // The temporary file, or a file that shrinks as an in-place rewrite
      // would, shows a write under way. A save may end unseen; then the next.
      std::error_code ec;
      uintmax_t size_seen = fs::file_size(file, ec);
      if (ec) size_seen = 0;
      while (reporting) {
        if (saves.begun > saves.done && saves.completed + 1 >= after) {
          uintmax_t size = fs::file_size(file, ec);
          bool shrunk = !ec && size < size_seen;
          if (!ec) size_seen = std::max(size_seen, size);
          if (shrunk || saving()) break;
          if (saves.completed >= after + 50) break;  // never seen: kill wherever it is
          read_report(report[0], saves, what, false);
          reporting = !saves.gone;
        } else {
          reporting = read_report(report[0], saves, what, true);
        }
      }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // What the child wrote before it died tells which saves it began and finished.
    while (read_report(report[0], saves, what, false)) {
    }
    ::close(report[0]);
    ASSERT_TRUE(reporting) << "the child stopped reporting; status " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

    // Whatever moment the kill hit, the file is whole: the old state or the new.
    if (!fs::exists(file)) {
      // Killed in the middle of the very first save: nothing could be damaged yet.
      ASSERT_EQ(saves.done, 0u) << "a saved file disappeared";
      continue;
    }
    auto loaded = docstore::Document::load(test_support::read_file(file));
    ASSERT_TRUE(loaded) << loaded.error().message;
    auto n = loaded->to_json().value("n", uint64_t{0});
    EXPECT_TRUE(n == saves.done || n == saves.begun)
        << "file holds " << n << ", last save on disk " << saves.done << ", last begun "
        << saves.begun;
    last_n = n;
    // The killed process's lock is gone with it.
    auto reopened = FileStore::open(file);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_FALSE((*reopened)->notice());
  }
  EXPECT_GT(last_n, 0u);  // saves did complete between the kills
}

}  // namespace
