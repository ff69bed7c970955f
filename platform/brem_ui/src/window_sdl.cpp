/*
 * Opens no window: run_window() ignores its arguments and returns 1.
 */
#include "window.hpp"

namespace brem_ui::detail {

int run_window(Runtime&, const WindowConfig&) {
  return 1;
}

}  // namespace brem_ui::detail
