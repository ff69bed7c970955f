#include "brem_ui/launch.hpp"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "brem_ui/atspi/bridge.hpp"
#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/automation/script.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/sdl/window.hpp"
#include "brem_ui/services/startup.hpp"

namespace brem_ui::launch {

namespace {

struct ToolkitOptions {
  bool headless = false;
  std::optional<Size> size;
  double scale = 1.0;
  std::optional<std::filesystem::path> document;
  std::optional<std::string> script;
  std::vector<std::string> program_args;
};

std::optional<uint32_t> parse_u32(std::string_view s) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that is not a digit, so the end check is what rejects
  // "800px". Overflow is reported through ec.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

brem::Expected<ToolkitOptions, std::string> parse_options(const std::vector<std::string>& argv) {
  ToolkitOptions o;
  // Starts at 1 to skip the program's name. When a valued option is repeated, the last one wins.
  for (size_t i = 1; i < argv.size(); ++i) {
    std::string_view a = argv[i];
    if (a.rfind("--brem-", 0) != 0) {
      o.program_args.emplace_back(a);
      continue;
    }
    auto value_of = [&](std::string_view name) -> std::optional<std::string_view> {
      // The name must be followed by '=', so "--brem-size=800x600" yields "800x600", while a bare
      // "--brem-size" matches nothing and ends up as an unknown option. The length test keeps the
      // index in range.
      if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=')
        return a.substr(name.size() + 1);
      return std::nullopt;
    };
    if (a == "--brem-headless") {
      o.headless = true;
    } else if (auto v = value_of("--brem-size")) {
      // Splits at the first x: "800x600" gives 800 and 600, while "800x600x2" fails because
      // "600x2" is not a number.
      size_t x = v->find('x');
      auto w = x == std::string_view::npos ? std::nullopt : parse_u32(v->substr(0, x));
      auto h = x == std::string_view::npos ? std::nullopt : parse_u32(v->substr(x + 1));
      if (!w || !h || *w == 0 || *h == 0 || *w > 16384 || *h > 16384)
        return brem::unexpected("--brem-size wants WIDTHxHEIGHT in pixels, 1 to 16384: " +
                                std::string(*v));
      o.size = Size{static_cast<double>(*w), static_cast<double>(*h)};
    } else if (auto v = value_of("--brem-scale")) {
      double s = 0;
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), s);
      // The range is tested inside a negation so that NaN, which from_chars can parse, is refused
      // too.
      if (ec != std::errc() || p != v->data() + v->size() || !(s >= 0.25 && s <= 8))
        return brem::unexpected("--brem-scale wants a number from 0.25 to 8: " + std::string(*v));
      o.scale = s;
    } else if (auto v = value_of("--brem-document")) {
      if (v->empty()) return brem::unexpected(std::string("--brem-document wants a path"));
      o.document = std::filesystem::path(std::string(*v));
    } else if (auto v = value_of("--brem-script")) {
      if (v->empty()) return brem::unexpected(std::string("--brem-script wants a path or -"));
      o.script = std::string(*v);
    } else {
      return brem::unexpected("unknown toolkit option " + std::string(a));
    }
  }
  return o;
}

// Cairo's images, which every frame is rendered into, have at most this many
// pixels a side.
constexpr long kMaxFrameSide = 32767;

// Why frames of `logical` size at `scale` cannot be had: too large a side,
// or more memory than the system grants. Both options are in range alone.
std::optional<std::string> frame_problem(Size logical, double scale) {
  const long w = std::lround(logical.width * scale);
  const long h = std::lround(logical.height * scale);
  std::ostringstream window;
  window << "a window of " << logical.width << "x" << logical.height << " at scale " << scale;
  const std::string frame = std::to_string(w) + "x" + std::to_string(h) + " pixels";
  if (w > kMaxFrameSide || h > kMaxFrameSide) {
    return window.str() + " needs frames of " + frame + ", more than the " +
           std::to_string(kMaxFrameSide) + " a side they can have (--brem-size, --brem-scale)";
  }
  // Asked for, not touched: the pages stay the system's until a frame is drawn.
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  void* trial = std::calloc(bytes, 1);
  if (trial == nullptr) {
    return window.str() + " needs frames of " + frame + " (" + std::to_string(bytes >> 20) +
           " MiB), which cannot be allocated (--brem-size, --brem-scale)";
  }
  std::free(trial);
  return std::nullopt;
}

std::string program_name(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return "brem_ui";
  return std::filesystem::path(argv[0]).filename().string();
}

brem::Expected<std::string, std::string> read_script(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return brem::unexpected("cannot open the script " + path);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return brem::unexpected("cannot read the script " + path);
  return text;
}

}  // namespace

int run(LaunchRecord record, std::vector<std::string> argv) {
  auto parsed = parse_options(argv);
  if (!parsed) {
    std::fprintf(stderr, "%s\n", parsed.error().c_str());
    return 2;
  }
  ToolkitOptions o = std::move(*parsed);
  if (auto problem =
          frame_problem(o.size ? *o.size : detail::default_window_size(record), o.scale)) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 2;
  }

  if (o.headless || o.script) {
    headless::Options ho;
    ho.window = o.size;
    ho.scale = o.scale;
    ho.args = o.program_args;
    ho.document_file = o.document;
    ho.default_document = true;
    // Standard input is run as it arrives (below), so a driver on a pipe can
    // answer each step's output; a file is read whole first.
    const bool streamed = o.script && *o.script == "-";
    std::optional<std::string> script_text;
    if (o.script && !streamed) {
      auto text = read_script(*o.script);
      if (!text) {
        std::fprintf(stderr, "%s\n", text.error().c_str());
        return script::EXIT_UNREADABLE;
      }
      script_text = std::move(*text);
    }
    auto driver = headless::Driver::create(std::move(record), std::move(ho));
    if (!driver) {
      std::fprintf(stderr, "%s\n", driver.error().c_str());
      return 1;
    }
    std::string error;
    int code = 0;
    if (streamed) {
      code = script::run_stream(**driver, std::cin, std::cout, script::default_registry(), &error);
    } else if (script_text) {
      code = script::run(**driver, *script_text, std::cout, script::default_registry(), &error);
    } else {
      (*driver)->settle();
      return 0;
    }
    std::cout.flush();
    if (code == script::EXIT_UNREADABLE) std::fprintf(stderr, "%s\n", error.c_str());
    return code;
  }

  // Before the document is opened and locked: without a display the run
  // ends here, at once.
  if (auto missing = detail::missing_display()) {
    std::fprintf(stderr, "%s: %s\n", program_name(argv).c_str(), missing->c_str());
    return 1;
  }
  LaunchArgs args(
      o.program_args,
      o.size ? std::optional<uint32_t>(static_cast<uint32_t>(o.size->width)) : std::nullopt);
  persist::Target target;
  target.app_id = record.app_id;
  target.document_file = o.document;
  RuntimeOptions ro;
  ro.window = o.size ? *o.size : detail::default_window_size(record);
  ro.scale = o.scale;
  detail::WindowConfig wc;
  wc.logical = ro.window;
  wc.user_scale = o.scale;
  wc.resizable = record.resizable != 0;
  wc.maximized = record.start_maximized != 0;
  wc.high_dpi = record.high_dpi != 0;
  wc.on_presented = record.on_frame_presented;
  auto runtime = detail::boot(record, args, target, ro);
  if (!runtime) {
    std::fprintf(stderr, "%s\n", runtime.error().c_str());
    return 1;
  }
  // Screen readers see a real window only; a headless run has none to show them.
  if (auto bridge = atspi::start_bridge()) (*runtime)->add_service(std::move(bridge));
  return detail::run_window(**runtime, wc);
}

void run_or_exit(LaunchRecord record, int argc, char** argv) {
  // Past a file-size limit the kernel would end the process at the write;
  // ignored, the write fails with EFBIG and the caller reports it (an export
  // that failed, a save that failed) like any other write error.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  int code = run(std::move(record), std::move(args));
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace brem_ui::launch
