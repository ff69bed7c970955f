// Caret arithmetic shared by the text widgets. Offsets are byte offsets
// into valid UTF-8 and always sit on a character boundary: a scalar
// boundary that does not split a base character from the combining marks,
// variation selectors or joiners that follow it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace brem_ui::detail {

// The boundary after / before `pos` (pos itself at the ends).
size_t next_boundary(std::string_view s, size_t pos);
size_t prev_boundary(std::string_view s, size_t pos);
// `pos` moved back onto a boundary (for offsets that came from outside).
size_t snap_boundary(std::string_view s, size_t pos);

enum class CharClass { Space, Word, Punct };
CharClass class_at(std::string_view s, size_t pos);

// Word motion: over white space, then over one run of the same class.
size_t word_right(std::string_view s, size_t pos);
size_t word_left(std::string_view s, size_t pos);
// The run of one class around `pos` (a double-click selects it).
std::pair<size_t, size_t> word_at(std::string_view s, size_t pos);

// Text as an editor may insert it: valid UTF-8, line ends as "\n", no
// control characters but tab and line feed; with `single_line` every line
// break becomes a space.
std::string clean_insert(std::string_view text, bool single_line);

// Number of characters (boundaries) in `s`.
size_t char_count(std::string_view s);

}  // namespace brem_ui::detail
