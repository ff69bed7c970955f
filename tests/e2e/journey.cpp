/*
 * Starts the program under test as a child process and drives it over two pipes, one JSON step per
 * line going in and one JSON answer per line coming back. The gestures and lookups go through step
 * or try_step, which pair send with answer; the answer's number must equal the count of steps
 * sent. A journey that calls send itself must therefore collect that answer before sending again.
 * Unmet expectations throw JourneyFailure through check. The same spawning helpers run
 * scripts/test-servers, whose server lives in a temporary folder for as long as its OwnServers
 * object.
 */
#include "e2e/journey.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace e2e {

namespace {

// Longer than any step may take (a settle is bounded at 10 s, a cancelled
// statement by its own timeout); only a hung program meets it.
constexpr std::chrono::seconds kStepBound{90};

// Copies the current environment without the names that `extra` sets, then appends `extra`. The
// inherited entry is removed because a lookup in an environment holding a name twice would usually
// find the first one.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    // The demo workspace reads COBBLE_* overrides; a journey names its own.
    if (s.rfind("COBBLE_", 0) == 0 && s.rfind("COBBLE_SOURCE_DIR=", 0) != 0) continue;
    bool replaced = false;
    // The comparison includes the '=', so "HOME=" does not match "HOMEPAGE=". For an entry without
    // '=', npos + 1 wraps to 0 and leaves an empty string, which matches no proper NAME=value.
    for (const std::string& x : extra)
      if (s.substr(0, s.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Builds the null-terminated array that posix_spawnp takes. The pointers lead into the strings of
// `v`, so `v` must outlive the call and stay unchanged until then.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Invalid UTF-8 is replaced instead of making dump throw, and the text is cut at 4000 bytes to
// keep a failure message readable.
std::string short_json(const Json& j) {
  std::string s = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  if (s.size() > 4000) s = s.substr(0, 4000) + "…";
  return s;
}

// A pipe may take only part of the bytes, so the loop goes on from `done` until all are written;
// an interrupted write is simply tried again.
void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    check(n > 0, std::string("cannot write to the program: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

const fs::path& source_dir() {
  static const fs::path dir = [] {
    const char* d = std::getenv("COBBLE_SOURCE_DIR");
    return fs::path(d != nullptr ? d : COBBLE_SOURCE_DIR_FALLBACK);
  }();
  return dir;
}

}  // namespace

// Callers build `what` even when the condition holds, so the expressions in a message must be
// valid on success too.
void check(bool condition, const std::string& what) {
  if (!condition) throw JourneyFailure(what);
}

bool has_state(const Json& node, std::string_view state) {
  // A node without "states" counts as having none. The conditional yields a temporary, which the
  // reference keeps alive to the end of the function.
  const Json& states = node.contains("states") ? node["states"] : Json::array();
  return std::find(states.begin(), states.end(), Json(state)) != states.end();
}

fs::path cobble_binary() {
  return COBBLE_BINARY;
}

// Runs a command to its end with standard output and error merged. Returns its exit code, 128 plus
// the signal number if a signal ended it (SIGKILL, 9, gives 137), or -1 if the pipe or the start
// failed.
int run_command(const std::vector<std::string>& argv, std::string* output,
                const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, so the command keeps descriptors 1 and 2 while the
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> a = pointers(args), e = pointers(envs);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // End of file comes only once every holder of the write end has closed it, hence the parent's
  // close before this loop. A background process that kept the inherited output would also hold
  // the loop here.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (output != nullptr) *output = out;
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// --- Program ---

Program::Program(const fs::path& dir, Launch launch) : dir_(dir) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other children. A stray copy of the write end would hide
  // the end of input from the program after to_program_ is closed.
  check(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0, "cannot make pipes");
  std::vector<std::string> argv;
  // prlimit sets the limits and then executes the program in the same process, so pid_ is the
  // program's own either way.
  if (!launch.limits.empty()) {
    argv.push_back("prlimit");
    argv.insert(argv.end(), launch.limits.begin(), launch.limits.end());
    argv.push_back("--");
  }
  const std::vector<std::string> program = {
      cobble_binary().string(),
      "--brem-headless",
      "--brem-size=" + std::to_string(launch.width) + "x" + std::to_string(launch.height),
      "--brem-document=" + launch.document.string(),
      "--brem-script=-",
  };
  argv.insert(argv.end(), program.begin(), program.end());
  argv.insert(argv.end(), launch.args.begin(), launch.args.end());
  // A private home: nothing of the machine's own settings or documents is read.
  const fs::path home = dir / "home";
  fs::create_directories(home);
  std::vector<std::string> extra = {"HOME=" + home.string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string()};
  extra.insert(extra.end(), launch.env.begin(), launch.env.end());
  std::vector<std::string> env = environment_with(extra);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Standard error goes to a file so that it cannot mix with the answers. It is opened for
  // appending, so a second launch in the same folder adds to the first one's text.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The signals the program meets at their defaults, whatever the test's own
  // are: what it does with them is its own start-up's business.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Exec resets caught signals but leaves ignored ones ignored, so the default has to be asked for
  // by name.
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> a = pointers(argv), e = pointers(env);
  // posix_spawnp returns the error number itself; it is checked only after the attributes, actions
  // and the child's pipe ends have been released.
  const int spawned = posix_spawnp(&pid_, a[0], &actions, &attr, a.data(), e.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_program_ = in[1];
  from_program_ = out[0];
  check(spawned == 0, "cannot start " + argv[0] + ": " + std::strerror(spawned));
}

Program::~Program() {
  if (to_program_ >= 0) ::close(to_program_);
  // A stored exit code means the process has already been reaped. Its id may belong to another
  // process by then, so it must be neither waited for nor killed.
  if (pid_ > 0 && !exit_code_) {
    // End of input ends the run; a program that does not stop is killed.
    int status = 0;
    if (!test_support::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                  std::chrono::seconds(30))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (from_program_ >= 0) ::close(from_program_);
}

// Collects the exit code if it is not yet known and stores it, which makes later sends fail at
// once and the destructor skip its wait. This wait has no bound, so it belongs after the program's
// output has ended.
std::string Program::describe_end() {
  int status = 0;
  if (!exit_code_ && ::waitpid(pid_, &status, 0) == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string tail = stderr_text();
  if (tail.size() > 3000) tail = "…" + tail.substr(tail.size() - 3000);
  return "the program ended (exit code " + (exit_code_ ? std::to_string(*exit_code_) : "?") +
         "); its standard error:\n" + tail;
}

// Returns one line without its newline; bytes read beyond it stay in buffered_ for the next call.
// After reading "A\nB" it returns "A" and keeps "B". The bound covers the whole line, not each
// read.
std::string Program::read_line(std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (const size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // This also keeps a negative timeout from poll, which would wait forever. Less than a
    // millisecond left rounds to 0 and fails here.
    check(left.count() > 0, "no answer to step " + std::to_string(steps_sent_) + " within " +
                                std::to_string(bound.count()) + " s");
    pollfd p{from_program_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(from_program_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A closed output means no answer can come, so the failure is reported at once with the
    // program's end instead of after the full bound.
    if (n <= 0)
      throw JourneyFailure("no answer to step " + std::to_string(steps_sent_) + ": " +
                           describe_end());
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

// Only writes the step and does not wait, so a caller can act while the program is still busy with
// it. dump escapes newlines inside strings, which keeps a step on one line.
void Program::send(const Json& step) {
  check(!exit_code_, "the program has ended");
  write_all(to_program_, step.dump() + "\n");
  ++steps_sent_;
  last_sent_ = step;
}

Json Program::answer() {
  const std::string line = read_line(kStepBound);
  // With exceptions off, bad JSON gives a discarded value, so the failure can quote both the step
  // and the line.
  Json answer = Json::parse(line, nullptr, false);
  check(!answer.is_discarded(),
        "step " + short_json(last_sent_) + " printed what is not JSON: " + line);
  // Steps count from 1, so an answer without a number reads as 0 and is rejected.
  check(answer.value("step", size_t{0}) == steps_sent_,
        "step " + short_json(last_sent_) + " was answered out of order: " + line);
  return answer;
}

// Hands a refused step back to the caller, where step throws; for steps whose failure is an
// expected outcome.
Json Program::try_step(const Json& step) {
  send(step);
  return answer();
}

Json Program::step(const Json& step) {
  Json answer = try_step(step);
  check(answer.value("ok", false),
        "step " + std::to_string(steps_sent_) + " " + short_json(step) +
            " failed: " + answer.value("error", std::string("(no error text)")));
  return answer;
}

// Asks for the frame's texts afresh on each call and keeps their order, which status_text relies
// on when it joins pieces.
std::vector<Drawn> Program::texts() {
  std::vector<Drawn> out;
  const Json answer = step(Json{{"texts", Json::object()}});
  for (const Json& t : answer["texts"]) {
    out.push_back(Drawn{t.value("text", ""), t.value("x", 0.0), t.value("y", 0.0),
                        t.value("size", 0.0), t.value("color", "")});
  }
  return out;
}

std::optional<Drawn> Program::drawn(std::string_view text, bool prefix) {
  for (Drawn& d : texts()) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (prefix ? d.text.rfind(text, 0) == 0 : d.text == text) return d;
  }
  return std::nullopt;
}

namespace {

[[noreturn]] void not_drawn(const std::vector<Drawn>& all, const std::string& wanted) {
  std::string seen;
  for (const Drawn& d : all) seen += "\n  \"" + d.text + "\"";
  throw JourneyFailure("the frame shows no text " + wanted + "; it shows:" + seen);
}

}  // namespace

Drawn Program::expect_drawn(std::string_view text, bool prefix) {
  // The search and the failure report use the same frame, so the message lists exactly the texts
  // that were searched.
  const std::vector<Drawn> all = texts();
  for (const Drawn& d : all) {
    if (prefix ? d.text.rfind(text, 0) == 0 : d.text == text) return d;
  }
  not_drawn(all, std::string(prefix ? "beginning with " : "") + "\"" + std::string(text) + "\"");
}

// `where` chooses among equal texts, such as a column name that appears both in the editor and in
// the grid; `place` serves only the message.
Drawn Program::expect_drawn_where(std::string_view text,
                                  const std::function<bool(const Drawn&)>& where,
                                  std::string_view place) {
  const std::vector<Drawn> all = texts();
  for (const Drawn& d : all) {
    if (d.text == text && where(d)) return d;
  }
  not_drawn(all, "\"" + std::string(text) + "\" " + std::string(place));
}

// Takes the texts whose x is within 0.5 of the header's and that lie more than 1 below it. For a
// header at (40, 100), a text at (40.3, 118) counts and one at (40.3, 100.5) does not.
std::vector<std::string> Program::cells_below(const Drawn& header) {
  std::vector<std::string> cells;
  for (const Drawn& d : texts())
    if (std::abs(d.x - header.x) < 0.5 && d.y > header.y + 1) cells.push_back(d.text);
  return cells;
}

std::string Program::status_text() {
  // The bubble fades once the status stops changing; the pointer beside it
  // holds it, as it does for a user who looks there.
  const Json tree = a11y();
  const Json& bounds = tree["bounds"];
  check(bounds.is_array() && bounds.size() == 4, "the window node has no bounds");
  // With bounds of [0, 0, 1280, 800] the pointer goes to (1276, 796).
  step(Json{{"move", {{"at", {bounds[2].get<double>() - 4, bounds[3].get<double>() - 4}}}}});
  // The status is recognised by its text size alone and may be drawn in several pieces, which are
  // joined without a separator.
  std::string text;
  for (const Drawn& d : texts())
    if (d.size == 11.5) text += d.text;
  return text;
}

Json Program::a11y() {
  return step(Json{{"a11y", Json::object()}})["tree"];
}

std::optional<Json> Program::node(std::string_view id) {
  // Not finding the node is an ordinary answer here, hence try_step; any other refusal of the step
  // also reads as no node.
  Json answer = try_step(Json{{"find", std::string(id)}});
  if (!answer.value("ok", false)) return std::nullopt;
  return answer["node"];
}

Json Program::document() {
  return step(Json{{"document", Json::object()}})["document"];
}

Json Program::click(Point at) {
  return step(Json{{"click", {{"at", {at.x, at.y}}}}});
}

Json Program::key(std::string_view name, std::vector<std::string> mods) {
  return step(Json{{"key", {{"key", std::string(name)}, {"mods", mods}}}});
}

// Sends a character with the modifier, whereas key sends a named key such as Enter.
Json Program::ctrl(std::string_view character) {
  return step(Json{{"char", {{"char", std::string(character)}, {"mods", {"ctrl"}}}}});
}

Json Program::type(std::string_view text) {
  return step(Json{{"type", std::string(text)}});
}

Json Program::wheel(Point at, double lines) {
  return step(Json{{"wheel", {{"at", {at.x, at.y}}, {"lines", {0, lines}}}}});
}

Json Program::semantic(std::string_view id, std::string_view action) {
  return step(Json{{"semantic", {{"id", std::string(id)}, {"action", std::string(action)}}}});
}

int Program::quit() {
  // The answer to quit is read before the input closes, so a program that refuses to quit fails
  // here and not in the wait below.
  step(Json{{"quit", Json::object()}});
  ::close(to_program_);
  // Keeps the destructor from closing the same number again, which could by then be another open
  // file.
  to_program_ = -1;
  int status = 0;
  // Polling without blocking lets the 60-second bound apply. A result of 128 or more tells the
  // caller that a signal ended the program.
  check(test_support::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                 std::chrono::seconds(60)),
        "the program did not end after quit");
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *exit_code_;
}

std::string Program::stderr_text() const {
  return test_support::read_file(dir_ / "stderr.txt");
}

// --- OwnServers ---

std::unique_ptr<OwnServers> OwnServers::start(const std::string& which, std::string* why_not) {
  // mkdtemp writes the folder's name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/cobble-journey-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    *why_not = "cannot make a folder for the servers";
    return nullptr;
  }
  // The object owns the folder before the script runs, so a failed start still goes through the
  // destructor's stop.
  std::unique_ptr<OwnServers> servers(new OwnServers(pattern, which));
  std::string output;
  const int code = run_command(
      {"bash", (source_dir() / "scripts/test-servers").string(), "start", pattern, which}, &output);
  if (code != 0) {
    *why_not = "scripts/test-servers could not start " + which + ":\n" + output;
    return nullptr;
  }
  std::ifstream env(servers->dir_ / "env");
  for (std::string line; std::getline(env, line);) {
    // export NAME=value or export NAME='value'
    const size_t eq = line.find('=');
    if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // The length test keeps a value that is a single quote mark from being taken for a quoted one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    // "export " is 7 characters long: in export A_B='x y' the '=' is at 10, so the name is the 3
    // characters A_B and the value x y.
    servers->vars_.emplace_back(line.substr(7, eq - 7), value);
  }
  return servers;
}

OwnServers::~OwnServers() {
  if (dir_.empty()) return;
  // The result is ignored, since a destructor must not throw.
  run_command({"bash", (source_dir() / "scripts/test-servers").string(), "stop", dir_.string()});
}

std::string OwnServers::env(const std::string& key) const {
  // With "pg", the key PORT becomes COBBLE_TEST_PG_PORT; every other server uses the MYSQL_ names.
  // A name the script did not export gives an empty string.
  const std::string name = std::string("COBBLE_TEST_") + (which_ == "pg" ? "PG_" : "MYSQL_") + key;
  for (const auto& [k, v] : vars_)
    if (k == name) return v;
  return "";
}

pid_t OwnServers::pid() const {
  // Read from the file on each call and not remembered, so a changed process id is picked up.
  const std::string text = test_support::read_file(dir_ / (which_ + ".pid"));
  check(!text.empty(), "no process id of " + which_);
  return static_cast<pid_t>(std::stol(text));
}

// Throws unless the script exits with 0, so a journey goes on only after the script has reported
// success; resume does the same.
void OwnServers::halt() {
  std::string output;
  check(run_command({"bash", (source_dir() / "scripts/test-servers").string(), "halt",
                     dir_.string(), which_},
                    &output) == 0,
        "cannot halt " + which_ + ": " + output);
}

void OwnServers::resume() {
  std::string output;
  check(run_command({"bash", (source_dir() / "scripts/test-servers").string(), "resume",
                     dir_.string(), which_},
                    &output) == 0,
        "cannot resume " + which_ + ": " + output);
}

}  // namespace e2e
