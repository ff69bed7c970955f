// The launcher: a program fills a launch record and hands it over; the
// toolkit owns the process from then on (window, event loop, frame clock,
// shared document).
//
// Command-line options beginning with "--brem-" are the toolkit's and are
// taken out before the program sees its arguments:
//   --brem-headless        render offscreen, no display needed
//   --brem-size=WxH        window size in logical pixels; W is the width hint
//   --brem-scale=S         device scale factor
//   --brem-document=PATH   the shared document's file
//   --brem-script=PATH     run a JSON Lines automation script ("-": stdin)
#pragma once

#include <string>
#include <vector>

#include "brem_ui/core/launch_record.hpp"

namespace brem_ui::launch {

// Runs the program; answers the process exit code.
int run(LaunchRecord record, std::vector<std::string> argv);
[[noreturn]] void run_or_exit(LaunchRecord record, int argc, char** argv);

}  // namespace brem_ui::launch
