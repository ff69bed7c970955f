// Processes and threads a test watches: a server process (or one backend of
// it) stopped with SIGSTOP, as a server that stopped answering looks to its
// clients, and the test process's own threads by name.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// Stopped while this lives; resumed when the test is done with it, whatever
// the test's outcome.
class FrozenProcess {
 public:
  // Null when this user may not stop it, or it did not stop.
  static std::unique_ptr<FrozenProcess> freeze(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return nullptr;
    std::unique_ptr<FrozenProcess> frozen(new FrozenProcess(pid));
    if (!eventually([&] { return frozen->state() == 'T'; })) return nullptr;
    return frozen;
  }
  ~FrozenProcess() { ::kill(pid_, SIGCONT); }
  FrozenProcess(const FrozenProcess&) = delete;
  FrozenProcess& operator=(const FrozenProcess&) = delete;

 private:
  explicit FrozenProcess(pid_t pid) : pid_(pid) {}
  // The state letter of /proc/<pid>/stat, after the parenthesised name.
  char state() const {
    const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }
  pid_t pid_;
};

// How many threads of this process the system knows by `name` (at most 15 bytes).
inline int threads_named(const std::string& name) {
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
    if (read_file(task.path() / "comm") == name + "\n") ++n;
  return n;
}

}  // namespace test_support
