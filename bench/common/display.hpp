// The screen the window benchmarks' children draw on: $DISPLAY when set,
// otherwise a private Xvfb started for the run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace bench_common {

struct Display {
  std::string name;                 // empty: no X server, children use SDL's offscreen driver
  const char* where = "offscreen";  // label for the figures
  pid_t xvfb = -1;                  // the private server, when one was started
};

inline Display start_display() {
  Display d;
  if (const char* env = std::getenv("DISPLAY"); env && *env) {
    d.name = env;
    d.where = "DISPLAY";
    return d;
  }
  int fds[2];
  if (pipe(fds) != 0) return d;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
  int devnull = open("/dev/null", O_WRONLY);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                        "1280x800x24", "-nolisten",  "tcp", nullptr};
  if (posix_spawnp(&d.xvfb, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
    d.xvfb = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  close(devnull);
  std::string n;
  char c;
  while (d.xvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n') n += c;
  close(fds[0]);
  if (!n.empty()) {
    d.name = ":" + n;
    d.where = "Xvfb";
  }
  return d;
}

inline void stop_display(Display& d) {
  if (d.xvfb <= 0) return;
  kill(d.xvfb, SIGTERM);
  waitpid(d.xvfb, nullptr, 0);
  d.xvfb = -1;
}

}  // namespace bench_common
