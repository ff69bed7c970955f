// The built program where there is no display at all: no DISPLAY, no Wayland
// socket, a runtime directory of its own. A window cannot be had, so the
// program must say so in one line and end at once, leaving its document free
// for the next run; a headless run needs no display and works as ever.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ended {
  bool ended = false;  // false: still running at the bound, and killed
  int exit_code = -1;
  std::string out, err;
};

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The program with `args`, in the test's environment less every way to a
// display, waited for up to a generous bound (a hung run is killed).
Ended run_without_display(const fs::path& dir, std::vector<std::string> args) {
  const fs::path runtime_dir = dir / "runtime";
  fs::create_directories(runtime_dir);
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v = *e;
    bool drop = false;
    for (std::string_view name :
         {"DISPLAY=", "WAYLAND_DISPLAY=", "WAYLAND_SOCKET=", "SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=",
          "XDG_DATA_HOME=", "COBBLE_"}) {
      drop = drop || v.rfind(name, 0) == 0;
    }
    if (!drop) env.emplace_back(v);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());

  args.insert(args.begin(), COBBLE_BINARY);
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Ended r;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return r;
  }
  int status = 0;
  r.ended = test_support::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                     std::chrono::seconds(60));
  if (!r.ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_all(dir / "out.txt");
  r.err = read_all(dir / "err.txt");
  return r;
}

TEST(NoDisplay, TheWindowEndsAtOnceWithOneLineAndLeavesTheDocumentFree) {
  test_support::TempDir dir;
  const fs::path document = dir / "workspace.brem";
  const Ended window = run_without_display(dir.path(), {"--brem-document=" + document.string()});
  ASSERT_TRUE(window.ended) << "still running without a display, holding its document";
  EXPECT_NE(window.exit_code, 0);
  EXPECT_EQ(std::count(window.err.begin(), window.err.end(), '\n'), 1) << window.err;
  EXPECT_NE(window.err.find("no display"), std::string::npos) << window.err;
  EXPECT_NE(window.err.find("DISPLAY"), std::string::npos) << "names what is missing";
  EXPECT_EQ(window.err.find("XDG_RUNTIME_DIR is invalid"), std::string::npos) << window.err;

  // Nothing holds the document's lock now.
  fs::path lock = document;
  lock += ".lock";
  if (fs::exists(lock)) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
    ::close(fd);
  }

  // A headless run on the same document needs no display.
  const fs::path script = dir / "script.jsonl";
  std::ofstream(script) << "{\"texts\": {}}\n";
  const Ended headless =
      run_without_display(dir.path(), {"--brem-headless", "--brem-document=" + document.string(),
                                       "--brem-script=" + script.string()});
  ASSERT_TRUE(headless.ended);
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_NE(headless.out.find("\"ok\":true"), std::string::npos) << headless.out;
  EXPECT_NE(headless.out.find("Sample"), std::string::npos) << "the demo was drawn";
}

// Both options in range, the frame they make out of reach: refused as a bad
// option is, before anything starts.
TEST(NoDisplay, AFrameThatCannotBeHadIsABadOption) {
  test_support::TempDir dir;
  const fs::path script = dir / "script.jsonl";
  std::ofstream(script) << "{\"screenshot\": \"" << (dir / "frame.png").string() << "\"}\n";
  const Ended r = run_without_display(
      dir.path(),
      {"--brem-headless", "--brem-size=16384x16384", "--brem-scale=8",
       "--brem-document=" + (dir / "doc.brem").string(), "--brem-script=" + script.string()});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("131072x131072"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "doc.brem")) << "refused before the document was opened";
}

}  // namespace
