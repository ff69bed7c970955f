// The real window: SDL2 for the window, input, cursors, IME and clipboard;
// frames rasterised by Cairo and shown through an SDL texture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brem_ui/core/runtime.hpp"

namespace brem_ui::detail {

struct WindowConfig {
  Size logical{1280, 800};
  double user_scale = 1.0;  // --brem-scale, on top of the platform's pixel ratio
  bool resizable = true;
  bool maximized = false;
  bool high_dpi = true;
  std::function<void(uint64_t)> on_presented;
};

// Runs the window until it is closed or request_quit(); answers the exit
// code (0, or 1 when no window could be opened, with the reason on stderr).
int run_window(Runtime& runtime, const WindowConfig& config);

// Why no window can be opened here, asked before anything starts: neither an
// X display (DISPLAY) nor a Wayland socket is there. None when one is, or
// when SDL_VIDEODRIVER names the driver to use. Without this SDL falls back
// to its offscreen driver and the program runs on with no window at all.
std::optional<std::string> missing_display();

}  // namespace brem_ui::detail
