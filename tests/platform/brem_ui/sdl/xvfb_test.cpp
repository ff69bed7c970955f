// The test application in a real window on a private X server: its
// screenshot must equal the headless PNG of the same frame, and input sent
// through the X server must reach the root as the toolkit's events.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  ~Child() { stop(); }
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    int status = 0;
    if (test_support::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return -1;
  }
};

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    bool replaced = false;
    for (const auto& x : extra)
      if (s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0], actions, nullptr, a.data(), e.data()) != 0) return -1;
  return pid;
}

// Runs a command to its end; answers its exit code and what it wrote.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        std::string* output = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = spawn(argv, env, &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brem_xvfb_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // Xvfb picks a free display itself and writes its number to the pipe,
    // so parallel runs never race for one.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);  // before fd 3 is taken: it may be fds[0]
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    int devnull = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    xvfb_.pid =
        spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
              environment_with({}), &fa);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    close(devnull);
    ASSERT_GT(xvfb_.pid, 0) << "cannot start Xvfb";
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }
  void TearDown() override {
    app_.stop();
    xvfb_.stop();
    fs::remove_all(dir_);
  }

  std::vector<std::string> x_env(std::vector<std::string> extra = {}) {
    extra.push_back("DISPLAY=" + display_);
    extra.push_back("SDL_VIDEODRIVER=x11");
    // A session without a bus makes SDL's libdbus fork an autolaunch helper,
    // which can deadlock in a sanitizer's allocator before it execs: name a
    // bus nobody listens on, and leave the accessibility bridge off.
    extra.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string());
    extra.push_back("NO_AT_BRIDGE=1");
    // In sanitizer builds the leak check at exit cannot stop the GL driver's
    // threads (LeakSanitizer's tracer crashes); memory errors are still caught.
    const char* asan = std::getenv("ASAN_OPTIONS");
    extra.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    return environment_with(extra);
  }

  fs::path dir_;
  std::string display_;
  Child xvfb_, app_;
};

}  // namespace

TEST_F(XvfbTest, TheWindowShowsExactlyTheHeadlessFrameAndGetsRealInput) {
  fs::path presented = dir_ / "presented", events = dir_ / "events";
  app_.pid = spawn({BREM_TEST_APP}, x_env({"BREM_TEST_PRESENTED=" + presented.string(),
                                           "BREM_TEST_EVENTS=" + events.string()}));
  ASSERT_GT(app_.pid, 0);
  ASSERT_TRUE(test_support::eventually([&] { return !test_support::read_file(presented).empty(); }))
      << "no frame presented";

  // The headless frame of the same application.
  fs::path script = dir_ / "shot.jsonl", headless = dir_ / "headless.png";
  std::ofstream(script) << "{\"screenshot\": \"" << headless.string() << "\"}\n";
  std::string out;
  ASSERT_EQ(run({BREM_TEST_APP, "--brem-headless", "--brem-script=" + script.string()},
                environment_with({}), &out),
            0)
      << out;

  // Identical, pixel for pixel; the X server may show the first present a little later.
  fs::path window = dir_ / "window.png";
  std::string metric;
  int imported = 0;
  test_support::eventually(
      [&] {
        imported = run({"import", "-window", "root", window.string()}, x_env());
        if (imported != 0) return true;  // reported below
        run({"compare", "-metric", "AE", window.string(), headless.string(), "null:"}, x_env(),
            &metric);
        return metric == "0";
      },
      60s);
  ASSERT_EQ(imported, 0);
  EXPECT_EQ(metric, "0") << "pixels differ between " << window << " and " << headless;

  // Input through the X server: a move and a click on the child's bar (which
  // focuses it and turns text input on), Control+N, Shift+N and typed text.
  ASSERT_EQ(run({"xdotool", "mousemove", "300", "105", "click", "1"}, x_env()), 0);
  auto logged = [&](const char* line) {
    return test_support::eventually(
        [&] { return test_support::read_file(events).find(line) != std::string::npos; });
  };
  // Keys go out only once the click has arrived, so text input is on for them.
  ASSERT_TRUE(logged("button primary up")) << test_support::read_file(events);
  ASSERT_EQ(run({"xdotool", "key", "ctrl+n", "shift+n", "type", "x"}, x_env()), 0);
  ASSERT_TRUE(logged("text x")) << test_support::read_file(events);
  std::string log = test_support::read_file(events);
  for (const char* line : {"move 300 105", "button primary down", "button primary up",
                           "char n down ctrl", "char N down shift", "text x"})
    EXPECT_NE(log.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << log;
  // Control+N is a shortcut, not text.
  EXPECT_EQ(log.find("text n"), std::string::npos) << log;

  // SIGTERM reaches the loop as a close and the program exits normally.
  EXPECT_EQ(app_.stop(SIGTERM), 0);
}
