// The test application as a program of its own, for tests that run it in a
// real window. BREM_TEST_PRESENTED names a file that receives the number of
// each frame presented; BREM_TEST_EVENTS one that receives a line per event.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "brem_ui/launch.hpp"
#include "platform/brem_ui/test_widget.hpp"

int main(int argc, char** argv) {
  auto record = brem_test::test_record();
  if (const char* path = std::getenv("BREM_TEST_PRESENTED")) {
    std::string p = path;
    record.on_frame_presented = [p](uint64_t frame) {
      std::ofstream(p, std::ios::trunc) << frame << "\n";
    };
  }
  if (const char* path = std::getenv("BREM_TEST_EVENTS")) {
    std::string p = path;
    auto inner = record.initial_view;
    record.initial_view = [p, inner](const brem_ui::launch::LaunchArgs& args) {
      auto view = inner(args);
      static_cast<brem_test::TestRoot*>(view.get())->on_event = [p](const brem_test::Received& r) {
        std::ofstream(p, std::ios::app) << brem_test::describe(r) << "\n";
      };
      return view;
    };
  }
  brem_ui::launch::run_or_exit(std::move(record), argc, argv);
}
