// The window that start_bench and memory_bench measure: Cobble's own launch
// record in a real window, reporting its first presented frame by writing one
// byte to the inherited descriptor COBBLE_BENCH_FD, then ending at once
// (--first-frame-child) or staying idle (--idle-child); the arguments after
// the mode are the program's. A program of its own,
// so the figures carry nothing of the benchmark library.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brem_ui/launch.hpp"
#include "main/launch.hpp"

int main(int argc, char** argv) {
  const bool stay_idle = argc > 1 && std::strcmp(argv[1], "--idle-child") == 0;
  const char* fd_text = std::getenv("COBBLE_BENCH_FD");
  const int fd = fd_text ? std::atoi(fd_text) : -1;
  brem_ui::launch::LaunchRecord r = cobble::launch_record();
  r.on_frame_presented = [fd, stay_idle](uint64_t frame) {
    if (frame != 1) return;
    char b = 1;
    if (write(fd, &b, 1) != 1) _exit(3);
    if (!stay_idle) _exit(0);
  };
  static char name[] = "cobble";
  const char* document_path = std::getenv("COBBLE_BENCH_DOCUMENT");
  std::string document = std::string("--brem-document=") + (document_path ? document_path : "");
  // The program's own arguments follow the mode.
  std::vector<char*> args = {name, document.data()};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  brem_ui::launch::run_or_exit(std::move(r), static_cast<int>(args.size() - 1), args.data());
}
