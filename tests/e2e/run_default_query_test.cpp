// The built program, started headless with an automation script: it opens the
// demo workspace, runs the editor's default query on Control+Enter and shows
// the outcome in the status line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// POSIX leaves this declaration to the program. The array ends with a null pointer, which is what
// stops the copying loop in run_cobble.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What one run left behind. The exit code stays -1 when the program could not be started, and
// steps then stays empty; otherwise steps holds one value for each line of output, in script
// order.
struct ProgramRun {
  int exit_code = -1;
  std::vector<nlohmann::json> steps;
};

// Runs the program with `args`, the demo variables replaced by `env`, and
// the script on its standard input.
ProgramRun run_cobble(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& script, const fs::path& dir) {
  const fs::path script_file = dir / "script.jsonl";
  const fs::path out_file = dir / "out.jsonl";
  std::ofstream(script_file) << script;

  // The argument and environment strings have to outlive the spawn and stay where they are:
  // pointers() takes addresses into them, so both vectors are filled completely before it is
  // called.
  std::vector<std::string> argv_text = {COBBLE_BINARY, "--brem-headless",
                                        "--brem-document=" + (dir / "doc.brem").string(),
                                        "--brem-script=" + script_file.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  // Seven is the length of "COBBLE_", so PATH or HOME pass through while an inherited COBBLE_ERROR
  // is dropped and cannot change the outcome.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "COBBLE_", 7) != 0) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  auto pointers = [](std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file rather than a pipe: the output is read only after waitpid, and a child writing to a
  // full pipe that nobody reads would never exit.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ProgramRun run;
  // posix_spawn returns the error number instead of setting errno, and takes argv[0] as a path
  // without searching PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal maps to 128 plus its number, as in a shell, so SIGSEGV (11) gives 139 and
  // cannot pass for exit code 0.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream out(out_file);
  for (std::string line; std::getline(out, line);) {
    // With exceptions turned off, a line that is not JSON becomes a discarded value and still
    // counts as a step.
    run.steps.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return run;
}

// The texts drawn at the status bubble's size.
std::vector<std::string> status_texts(const nlohmann::json& step) {
  std::vector<std::string> out;
  for (const auto& t : step.value("texts", nlohmann::json::array())) {
    // 11.5 has an exact binary form, so comparing with == is reliable here.
    if (t.value("size", 0.0) == 11.5) out.push_back(t.value("text", ""));
  }
  return out;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart; remove_all clears what an earlier
    // process with the same id may have left.
    dir = fs::temp_directory_path() /
          ("cobble-e2e-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(EndToEnd, ControlEnterRunsTheDefaultQuery) {
  // The error override gives the status a known state to change from; the
  // status flag keeps the bubble shown, so its text is among the drawn ones.
  const std::string script =
      "{\"settle\": {}}\n"
      "{\"texts\": {}}\n"
      "{\"key\": {\"key\": \"Enter\", \"mods\": [\"ctrl\"]}}\n"
      "{\"texts\": {}}\n"
      "{\"document\": {}}\n"
      "{\"title\": {}}\n";
  // Results are indexed by script line: 1 holds the texts before the key, 2 the key itself, 3 the
  // texts after it.
  const ProgramRun run = run_cobble({"--status"}, {"COBBLE_ERROR=1"}, script, dir);
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.steps.size(), 6u);
  for (const nlohmann::json& step : run.steps) EXPECT_EQ(step.value("ok", false), true) << step;

  const std::string prefix =
      "SQLite  \xC2\xB7  Sample \xC2\xB7 chinook  \xC2\xB7  7 tables  \xC2\xB7  ";
  EXPECT_EQ(status_texts(run.steps[1]), std::vector<std::string>{prefix + "error"});
  EXPECT_EQ(run.steps[2].value("consumed", false), true);

  const std::vector<std::string> after = status_texts(run.steps[3]);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].substr(0, prefix.size()), prefix);
  const std::string summary = after[0].substr(prefix.size());
  // Row count and time vary, so only their shape is compared: "12 rows · 0.8 ms" matches, "error"
  // does not.
  EXPECT_TRUE(std::regex_match(summary, std::regex("[0-9]+ rows \xC2\xB7 [0-9]+\\.[0-9] ms")))
      << summary;

  const std::string sql = run.steps[4]["document"]["editor"]["sql"].value("text", "");
  EXPECT_EQ(sql.rfind("SELECT al.title AS album", 0), 0u) << "the default query was seeded";
  EXPECT_EQ(run.steps[5].value("title", ""), "Cobble");
}

}  // namespace
