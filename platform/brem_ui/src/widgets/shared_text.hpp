// Text renderers that widgets measure with outside of painting (hit tests
// and caret positions arrive with events, which carry no renderer). One per
// font family for the process, used on the frame thread only; metrics equal
// those of any other renderer of the same family.
#pragma once

#include <string>

#include "brem_ui/render/text_renderer.hpp"

namespace brem_ui::detail {

const TextRenderer& shared_text(const std::string& family);

}  // namespace brem_ui::detail
