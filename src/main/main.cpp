// Cobble: hands the launch record to the toolkit, which owns the process from here.
#include "main/launch.hpp"

int main(int argc, char** argv) {
  brem_ui::launch::run_or_exit(cobble::launch_record(), argc, argv);
}
