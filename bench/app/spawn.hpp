// Spawning the program and the sqlite3 shell for the whole-program figures
// (start_bench.cpp, memory_bench.cpp). The shell is Debian's `sqlite3`
// (scripts/setup installs it); it is run as a separate program, never
// linked.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/display.hpp"
#include "engine_sqlite/sqlite_sample.hpp"
#include "session/session.hpp"

extern char** environ;

namespace cobble_bench {

using Clock = std::chrono::steady_clock;

// The window the figures measure: cobble_bench_child (child.cpp), the
// program's own launch record and nothing of the benchmark library.
inline const std::string g_child = COBBLE_BENCH_CHILD;
inline std::string g_display;  // for the children; empty: SDL's offscreen driver
inline const char* g_where = "offscreen";
inline pid_t g_xvfb = -1;
inline std::filesystem::path g_scratch;  // holds the children's throw-away shared document

inline void start_display() {
  bench_common::Display d = bench_common::start_display();
  g_display = d.name;
  g_where = d.where;
  g_xvfb = d.xvfb;
}

// A line of /proc/<pid>/status in KiB: VmRSS (resident now) or VmHWM (its peak).
inline long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const size_t n = std::strlen(field);
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

inline long resident_kib(pid_t pid) {
  return status_kib(pid, "VmRSS");
}

inline bool starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Starts the Cobble window that writes one byte to the
// returned pipe when its first frame reached the screen; `mode` says whether
// it then ends at once or stays idle. The child sees no session bus, so no
// accessibility bridge starts, unless `bus` names one. `extra_env` is added
// to its environment, its shared document is `document` (a throw-away one
// when empty) and `args` are the program's.
inline pid_t spawn_cobble(const char* mode, int* read_end, const std::string& bus = {},
                          const std::vector<std::string>& extra_env = {},
                          const std::filesystem::path& document = {},
                          const std::vector<std::string>& args = {}) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e)
    if (!starts_with(*e, "DISPLAY=") && !starts_with(*e, "SDL_VIDEODRIVER=") &&
        !starts_with(*e, "COBBLE_") && !starts_with(*e, "DBUS_SESSION_BUS_ADDRESS=") &&
        !starts_with(*e, "AT_SPI_BUS_ADDRESS=") && !starts_with(*e, "XDG_RUNTIME_DIR="))
      env_s.push_back(*e);
  if (!bus.empty()) env_s.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
  env_s.push_back(g_display.empty() ? "SDL_VIDEODRIVER=dummy" : "DISPLAY=" + g_display);
  env_s.push_back("COBBLE_BENCH_FD=" + std::to_string(fds[1]));
  env_s.push_back("COBBLE_BENCH_DOCUMENT=" +
                  (document.empty() ? g_scratch / "document.brem" : document).string());
  for (const std::string& e : extra_env) env_s.push_back(e);
  std::vector<char*> env;
  for (auto& s : env_s) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<const char*> argv = {g_child.c_str(), mode};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid = -1;
  int rc =
      posix_spawn(&pid, g_child.c_str(), &fa, nullptr, const_cast<char**>(argv.data()), env.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  *read_end = fds[0];
  return pid;
}

// One start of the window to its first frame, which then ends: the seconds
// from spawning it to that frame, none when it showed none. `used` gets the
// processor time the child took.
inline std::optional<double> first_frame_seconds(const std::filesystem::path& document = {},
                                                 const std::vector<std::string>& args = {},
                                                 rusage* used = nullptr) {
  int fd = -1;
  const auto t0 = Clock::now();
  const pid_t pid = spawn_cobble("--first-frame-child", &fd, {}, {}, document, args);
  char byte = 0;
  const ssize_t n = pid > 0 ? read(fd, &byte, 1) : -1;
  const auto t1 = Clock::now();
  if (fd >= 0) close(fd);
  rusage ignored{};
  if (pid > 0) wait4(pid, nullptr, 0, used ? used : &ignored);
  if (n != 1) return std::nullopt;
  return std::chrono::duration<double>(t1 - t0).count();
}

// A private D-Bus session bus in a process group of its own, so the
// accessibility bus and registry it starts on demand end with it.
struct SessionBus {
  pid_t pid = -1;
  std::string address;  // empty when dbus-daemon did not start
};

inline SessionBus start_session_bus() {
  SessionBus b;
  int out[2];
  if (pipe(out) != 0) return b;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // Its services' chatter is not a figure.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const char* argv[] = {"dbus-daemon", "--session",         "--nofork",
                        "--nopidfile", "--print-address=1", nullptr};
  if (posix_spawnp(&b.pid, "dbus-daemon", &fa, &attr, const_cast<char**>(argv), environ) != 0)
    b.pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  char c;
  while (b.pid > 0 && read(out[0], &c, 1) == 1 && c != '\n') b.address += c;
  close(out[0]);
  return b;
}

inline void stop_session_bus(SessionBus& b) {
  if (b.pid <= 0) return;
  kill(-b.pid, SIGTERM);
  waitpid(b.pid, nullptr, 0);
  b.pid = -1;
}

// The sqlite3 shell with a pipe on its standard input and one on its output.
struct Shell {
  pid_t pid = -1;
  int in = -1, out = -1;
};

inline Shell spawn_shell() {
  int to[2], from[2];
  Shell s;
  if (pipe(to) != 0) return s;
  if (pipe(from) != 0) {
    close(to[0]);
    close(to[1]);
    return s;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, to[0], 0);
  posix_spawn_file_actions_adddup2(&fa, from[1], 1);
  posix_spawn_file_actions_addclose(&fa, to[1]);
  posix_spawn_file_actions_addclose(&fa, from[0]);
  const char* argv[] = {"sqlite3", ":memory:", nullptr};
  if (posix_spawnp(&s.pid, "sqlite3", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
    s.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(to[0]);
  close(from[1]);
  s.in = to[1];
  s.out = from[0];
  return s;
}

inline constexpr char kDone[] = "cobble-bench-done";

// Hands the shell the sample and the default query; answers once their rows
// are printed.
inline bool shell_runs_the_default_query(const Shell& s) {
  std::string input;
  input += cobble::kSampleSchemaSql;
  input += "\n";
  input += cobble::kSampleRowsSql;
  input += "\n";
  input += cobble::kDefaultQuery;
  input += "\nSELECT '";
  input += kDone;
  input += "';\n";
  size_t at = 0;
  while (at < input.size()) {
    ssize_t n = write(s.in, input.data() + at, input.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  std::string got;
  char buf[4096];
  while (got.find(kDone) == std::string::npos) {
    ssize_t n = read(s.out, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

inline void end_shell(Shell& s) {
  if (s.in >= 0) close(s.in);
  if (s.out >= 0) close(s.out);
  if (s.pid > 0) waitpid(s.pid, nullptr, 0);
}

// Runs the benchmarks of the program that includes this.
inline int bench_main(int argc, char** argv) {
  start_display();
  char scratch[] = "/tmp/cobble-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  g_scratch = scratch;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
  return 0;
}

}  // namespace cobble_bench
