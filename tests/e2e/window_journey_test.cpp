// The demo journey's first steps in the real window, on a private X server,
// with the pointer and keyboard of xdotool: a snippet chosen from the Snippets
// list, then the editor's text replaced by typing. Where to click comes from
// a headless run of the same program at the same size; what the clicks did
// is read back from the document file the window keeps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "e2e/journey.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace e2e {
namespace {

bool on_path(const std::string& program) {
  return run_command({"sh", "-c", "command -v " + program}) == 0;
}

// The editor's text as the document file holds it: the file is the
// toolkit's JSON form of the document, in which a map is ["map", id,
// [[key, value], ...]] and a text ["text", id, "..."].
std::optional<std::string> editor_text_in(const fs::path& file) {
  const Json doc = Json::parse(test_support::read_file(file), nullptr, false);
  if (doc.is_discarded() || !doc.contains("root")) return std::nullopt;
  auto member = [](const Json& map, const std::string& key) -> const Json* {
    if (!map.is_array() || map.size() < 3 || map[0] != "map") return nullptr;
    for (const Json& entry : map[2])
      if (entry.is_array() && entry.size() == 2 && entry[0] == key) return &entry[1];
    return nullptr;
  };
  const Json* editor = member(doc["root"], "editor");
  const Json* sql = editor != nullptr ? member(*editor, "sql") : nullptr;
  if (sql == nullptr || !sql->is_array() || sql->size() < 3 || (*sql)[0] != "text")
    return std::nullopt;
  return (*sql)[2].get<std::string>();
}

struct Child {
  pid_t pid = -1;
  ~Child() { stop(SIGKILL); }
  // Answers the exit code, or -1 when it had to be killed.
  int stop(int sig) {
    if (pid <= 0) return -1;
    ::kill(pid, sig);
    int status = 0;
    const bool ended = test_support::eventually(
        [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env,
            posix_spawn_file_actions_t* actions) {
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawnp(&pid, a[0], actions, nullptr, a.data(), e.data()) == 0 ? pid : -1;
}

class WindowJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) {
      // CI installs both (scripts/setup); only a bare machine lacks them.
      if (std::getenv("CI") != nullptr) FAIL() << "Xvfb or xdotool is missing on CI";
      GTEST_SKIP() << "Xvfb and xdotool are not installed (scripts/setup installs them)";
    }
    // Xvfb picks a free display and writes its number to fd 3.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    xvfb.pid = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                     environment(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ASSERT_GT(xvfb.pid, 0) << "cannot start Xvfb";
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display = ":" + number;
  }

  std::vector<std::string> environment(std::vector<std::string> extra = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "COBBLE_", 7) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
        env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }
  std::vector<std::string> x_env() {
    const fs::path home = dir / "home";
    return {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string()};
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::string out;
    check(run_command(args, &out, x_env()) == 0, "xdotool failed: " + out);
  }
  // Moves the pointer to a point of the window's own coordinates and clicks.
  void click(const std::string& window, Point at) {
    xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(at.x)),
             std::to_string(static_cast<int>(at.y)), "click", "1"});
  }

  test_support::TempDir dir;
  std::string display;
  Child xvfb;
};

TEST_F(WindowJourney, ASnippetChosenAndTextTypedWithTheRealPointerAndKeyboard) {
  // Where the targets are: the same program, headless, at the window's size.
  Point snippets, snippet, editor;
  std::string snippet_start;
  {
    fs::create_directories(dir / "headless");
    Program headless(dir / "headless", Launch(dir / "headless" / "doc.brem"));
    snippets = headless.expect_drawn("Snippets \u25BE").inside();
    editor = headless.expect_drawn("SELECT").inside();
    headless.click(snippets);
    snippet = headless.expect_drawn("Tracks per genre").inside();
    headless.click(snippet);
    snippet_start = headless.document()["editor"]["sql"].value("text", "");
    EXPECT_EQ(headless.quit(), 0);
  }
  ASSERT_EQ(snippet_start.rfind("SELECT g.name AS genre", 0), 0u) << snippet_start;

  const fs::path document = dir / "window.brem";
  Child app;
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "window.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    app.pid = spawn(
        {cobble_binary().string(), "--brem-size=1280x800", "--brem-document=" + document.string()},
        environment(x_env()), &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  ASSERT_GT(app.pid, 0);
  std::string window;
  ASSERT_EQ(run_command({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                         std::to_string(app.pid)},
                        &window, x_env()),
            0)
      << "no window of Cobble appeared: " << window << test_support::read_file(dir / "window.out");
  window = window.substr(0, window.find('\n'));

  // The demo seeds the editor with its default query; then the snippet replaces it.
  ASSERT_TRUE(test_support::eventually([&] {
    auto text = editor_text_in(document);
    return text && text->rfind("SELECT al.title", 0) == 0;
  })) << "the window never wrote its document";
  click(window, snippets);
  click(window, snippet);
  ASSERT_TRUE(test_support::eventually([&] { return editor_text_in(document) == snippet_start; }))
      << "the snippet did not reach the editor; the document holds "
      << editor_text_in(document).value_or("nothing");

  // Typed text replaces the editor's text.
  click(window, editor);
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "--delay", "5", "SELECT 7 AS seven"});
  ASSERT_TRUE(test_support::eventually([&] {
    return editor_text_in(document) == "SELECT 7 AS seven";
  })) << "the typed text did not reach the editor; the document holds "
      << editor_text_in(document).value_or("nothing");

  // A close request ends the program normally.
  EXPECT_EQ(app.stop(SIGTERM), 0) << test_support::read_file(dir / "window.out");
}

}  // namespace
}  // namespace e2e
