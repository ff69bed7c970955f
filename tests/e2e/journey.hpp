// The journey runner: the built program started headless on a pipe, driven one
// automation step at a time the way a user drives the window, with the
// painted frame read back between steps so that every click lands where the
// program drew its target.
//
// A journey stops at its first difference: every helper that finds something
// other than what the journey expects throws `JourneyFailure` with the step,
// what was wanted and what the program answered, which GoogleTest reports as
// the test's failure.
//
// Threads: one journey, one thread. The program is stopped (and waited for)
// when the `Program` is destroyed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct JourneyFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws JourneyFailure with `what` unless `condition` holds.
void check(bool condition, const std::string& what);

// Whether an accessibility node (as the `a11y` and `find` steps give it) has the state.
bool has_state(const Json& node, std::string_view state);

struct Point {
  double x = 0;
  double y = 0;
};

// One text of the last painted frame, as the `texts` step reports it.
struct Drawn {
  std::string text;
  double x = 0, y = 0, size = 0;
  std::string color;
  // A point inside the text's first letters: inside whatever control the
  // text labels, whatever its width.
  Point inside() const { return {x + size * 0.3, y + size * 0.6}; }
};

struct Launch {
  explicit Launch(fs::path document_file, std::vector<std::string> program_args = {},
                  std::vector<std::string> environment = {})
      : document(std::move(document_file)),
        args(std::move(program_args)),
        env(std::move(environment)) {}
  fs::path document;              // the shared document's file
  std::vector<std::string> args;  // the program's own flags (--empty, --status, …)
  std::vector<std::string> env;   // NAME=value, added to (or replacing in) the test's own
  // Resource limits as prlimit(1) takes them ("--fsize=16384:unlimited"),
  // set on the program itself before it starts.
  std::vector<std::string> limits;
  int width = 1280, height = 800;
};

// The path of the built program.
fs::path cobble_binary();

class Program {
 public:
  // Starts the program; its standard error goes to `dir`/stderr.txt.
  Program(const fs::path& dir, Launch launch);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs one step and answers its output line; a step that fails, or a
  // program that ends or stays silent, is a JourneyFailure.
  Json step(const Json& step);
  // The same, but a failed step is answered, not thrown.
  Json try_step(const Json& step);
  // The step sent without waiting: the program works on it while the test
  // watches elsewhere; answer() then reads what it printed for it.
  void send(const Json& step);
  Json answer();

  // --- what the user sees ---
  std::vector<Drawn> texts();
  // The first drawn text equal to `text` (or, with `prefix`, beginning with it).
  std::optional<Drawn> drawn(std::string_view text, bool prefix = false);
  // As drawn(), but missing is a failure listing what was drawn.
  Drawn expect_drawn(std::string_view text, bool prefix = false);
  // The first drawn text equal to `text` for which `where` holds.
  Drawn expect_drawn_where(std::string_view text, const std::function<bool(const Drawn&)>& where,
                           std::string_view place);
  // The texts drawn below `header` that start where it does, top to bottom:
  // a grid column of text cells (numbers are aligned right, so they are not).
  std::vector<std::string> cells_below(const Drawn& header);
  // The status bubble's text, empty when it is not drawn.
  std::string status_text();
  Json a11y();
  // The first accessibility node with that semantic or widget id, or none
  // (a missing node is a failed `find` step: the run then exits with 1).
  std::optional<Json> node(std::string_view id);
  Json document();

  // --- what the user does ---
  Json click(Point at);
  Json click_text(std::string_view text, bool prefix = false) {
    return click(expect_drawn(text, prefix).inside());
  }
  Json key(std::string_view name, std::vector<std::string> mods = {});
  Json ctrl(std::string_view character);
  Json type(std::string_view text);
  Json wheel(Point at, double lines);
  Json semantic(std::string_view id, std::string_view action = "activate");

  // Ends the run with the `quit` step and answers the program's exit code.
  int quit();
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

 private:
  std::string read_line(std::chrono::seconds bound);
  std::string describe_end();

  fs::path dir_;
  pid_t pid_ = -1;
  int to_program_ = -1;
  int from_program_ = -1;
  std::string buffered_;
  size_t steps_sent_ = 0;
  Json last_sent_;
  std::optional<int> exit_code_;
};

// A private PostgreSQL and MariaDB for one journey, started by
// scripts/test-servers in a folder of its own, so that stopping one never
// touches the servers other tests use.
class OwnServers {
 public:
  // `which` is "pg" or "mariadb"; empty when the servers cannot be started
  // (the reason is in `why_not`).
  static std::unique_ptr<OwnServers> start(const std::string& which, std::string* why_not);
  OwnServers(const OwnServers&) = delete;
  OwnServers& operator=(const OwnServers&) = delete;
  ~OwnServers();

  // COBBLE_TEST_<PG|MYSQL>_<key> of this instance.
  std::string env(const std::string& key) const;
  // Takes the server away (it has ended when this returns) and brings it back
  // (it accepts connections when this returns).
  void halt();
  void resume();
  // The server's process id (its main process for PostgreSQL).
  pid_t pid() const;

 private:
  OwnServers(fs::path dir, std::string which) : dir_(std::move(dir)), which_(std::move(which)) {}
  fs::path dir_;
  std::string which_;
  std::vector<std::pair<std::string, std::string>> vars_;
};

// Runs a command to its end; answers its exit code, its output in `output`.
int run_command(const std::vector<std::string>& argv, std::string* output = nullptr,
                const std::vector<std::string>& env = {});

}  // namespace e2e
