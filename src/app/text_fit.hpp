// Texts fitted to the room they are painted in: wrapped by words onto a
// bounded number of lines, so that a long message stays inside its area and
// can still be read whole where there is room.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/render/text_renderer.hpp"

namespace cobble {

// `text` in lines no wider than `width` at `size` px: broken at line feeds
// and at spaces, and a word longer than a line between its characters. When
// more than `max_lines` would be needed, the last line is filled to the edge
// and ends with "…". Empty for an empty text.
std::vector<std::string> wrap_lines(const brem_ui::TextRenderer& renderer, std::string_view text,
                                    double size, double width, size_t max_lines);

}  // namespace cobble
