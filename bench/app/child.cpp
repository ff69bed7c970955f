// The window that start_bench and memory_bench measure: Cobble's own launch
// record in a real window, reporting its first presented frame by writing one
// byte to the inherited descriptor COBBLE_BENCH_FD, then ending at once
// (--first-frame-child) or staying idle (--idle-child); the arguments after
// the mode are the program's. With --catalog-child it connects the demo
// workspace to the SQLite file COBBLE_BENCH_SQLITE instead, and writes its
// byte once the search index holds the file's COBBLE_BENCH_TABLES tables of
// 20 columns, then stays idle. A program of its own, so the figures carry
// nothing of the benchmark library.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cobble_app.hpp"
#include "brem_ui/launch.hpp"
#include "main/launch.hpp"

namespace {

// The demo workspace connected to `path`; `app` is set to it.
std::unique_ptr<brem_ui::Widget> catalog_view(const std::string& path, cobble::CobbleApp** app) {
  cobble::Session s = cobble::Session::create();
  cobble::ConnectionConfig c = cobble::ConnectionConfig::create("big", cobble::EngineKind::Sqlite);
  c.file_path = path;
  s.connections.push_back(std::move(c));
  s.active = 0;
  s.connect_active();
  auto view = std::make_unique<cobble::CobbleApp>(std::move(s), true);
  *app = view.get();
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  const bool catalog = argc > 1 && std::strcmp(argv[1], "--catalog-child") == 0;
  const bool stay_idle = catalog || (argc > 1 && std::strcmp(argv[1], "--idle-child") == 0);
  const char* fd_text = std::getenv("COBBLE_BENCH_FD");
  const int fd = fd_text ? std::atoi(fd_text) : -1;
  brem_ui::launch::LaunchRecord r = cobble::launch_record();
  static cobble::CobbleApp* app = nullptr;
  static uint64_t wanted = 0;  // search entries of the file's tables
  if (catalog) {
    const char* path = std::getenv("COBBLE_BENCH_SQLITE");
    const char* tables = std::getenv("COBBLE_BENCH_TABLES");
    wanted = static_cast<uint64_t>(tables ? std::atoll(tables) : 0) * 21;
    r.initial_view = [file = std::string(path ? path : "")](const brem_ui::launch::LaunchArgs&) {
      return catalog_view(file, &app);
    };
  }
  r.on_frame_presented = [fd, stay_idle, catalog](uint64_t frame) {
    static bool told = false;
    if (told) return;
    if (catalog) {
      // Connected, and its catalog's entries published.
      if (!app || !app->session.connected) return;
      auto published = app->search_registry->catalog();
      if (!published || published->stats().entries < wanted + 2) return;
    } else if (frame != 1) {
      return;
    }
    told = true;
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
