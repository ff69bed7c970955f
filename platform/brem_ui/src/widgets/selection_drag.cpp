/*
 * Follows one pointer drag over a text: press() starts it and tells a double-click from a single
 * one, select_words() then switches it to whole words, and drag_to() moves the caller's anchor and
 * caret until release().
 */
#include "brem_ui/widgets/selection_drag.hpp"

#include <algorithm>
#include <cmath>

#include "text_edit.hpp"

namespace brem_ui {

bool SelectionDrag::press(Point at, time::Instant now) {
  // Only a press counted as the first can be followed by a second, so quick presses count 1, 2, 1
  // and a third one starts over.
  bool again = clicks_ == 1 && last_press_ && now - *last_press_ < kDoubleClickTime &&
               std::abs(at.x - last_press_at_.x) <= kDoubleClickSlop &&
               std::abs(at.y - last_press_at_.y) <= kDoubleClickSlop;
  clicks_ = again ? 2 : 1;
  last_press_ = now;
  last_press_at_ = at;
  by_words_ = false;
  dragging_ = true;
  return again;
}

void SelectionDrag::select_words(std::pair<size_t, size_t> word, size_t& anchor, size_t& caret) {
  first_word_ = word;
  anchor = word.first;
  caret = word.second;
  by_words_ = true;
}

void SelectionDrag::drag_to(std::string_view text, size_t offset, size_t& anchor,
                            size_t& caret) const {
  if (!dragging_) return;
  if (!by_words_) {
    caret = offset;
    return;
  }
  auto under = detail::word_at(text, offset);
  // Left of the first word the anchor flips to that word's end, which keeps it selected. In "one
  // two" with "two" (4 to 7) picked first, offset 1 gives anchor 7 and caret 0.
  if (offset < first_word_.first) {
    anchor = first_word_.second;
    caret = under.first;
  } else {
    anchor = first_word_.first;
    caret = std::max(under.second, first_word_.second);
  }
}

bool SelectionDrag::release() {
  bool was = dragging_;
  dragging_ = false;
  return was;
}

void SelectionDrag::reset() {
  dragging_ = false;
  by_words_ = false;
  clicks_ = 0;
}

}  // namespace brem_ui
