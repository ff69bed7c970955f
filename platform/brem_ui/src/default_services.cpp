// The toolkit services every application gets (action host, operation
// tracking, command palette, persistence flushing…) are installed here, once
// they exist; the launcher and the headless driver call this after boot.
#include "brem_ui/runtime.hpp"

namespace brem_ui {

void install_default_services(Runtime&) {}

}  // namespace brem_ui
