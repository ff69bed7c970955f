// The pointer side of selecting text, shared by the text widgets: a press
// places the caret and starts a drag; a second press close by soon after is
// a double-click, which selects a word, and its drag then grows the
// selection by whole words. The widget owns the text, the caret and the
// anchor (byte offsets) and hands them in; this keeps what a drag needs
// from one event to the next. Frame thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "brem_ui/core/time.hpp"
#include "brem_ui/render/geometry.hpp"

namespace brem_ui {

class SelectionDrag {
 public:
  // The second press of a double-click comes within this time of the first
  // and within this many logical pixels of it on each axis.
  static constexpr std::chrono::milliseconds kDoubleClickTime{500};
  static constexpr double kDoubleClickSlop = 4;

  // A primary press at `at` (logical pixels): starts a drag by characters.
  // Answers whether it completes a double-click; a third press in a row
  // counts as a first one again.
  bool press(Point at, time::Instant now);
  // After a press that completed a double-click: selects `word` (anchor at
  // its start, caret at its end) and makes the drag grow by whole words.
  void select_words(std::pair<size_t, size_t> word, size_t& anchor, size_t& caret);
  // The pointer over `offset` of `text` while a drag runs (dragging()): the
  // caret follows it; a word drag keeps the first word selected and reaches
  // to the far edge of the word under the pointer.
  void drag_to(std::string_view text, size_t offset, size_t& anchor, size_t& caret) const;
  // The primary button went up: answers whether that ended a drag.
  bool release();
  // The drag ends (focus went elsewhere); the click count stays.
  void stop() { dragging_ = false; }
  // The drag ends and the next press is a first one.
  void reset();

  bool dragging() const { return dragging_; }

 private:
  bool dragging_ = false;
  bool by_words_ = false;
  std::pair<size_t, size_t> first_word_{0, 0};
  std::optional<time::Instant> last_press_;
  Point last_press_at_;
  int clicks_ = 0;
};

}  // namespace brem_ui
