// The press, double-click and drag arithmetic the text widgets share; the
// widgets' own tests show it through real pointer events.
#include "brem_ui/widgets/selection_drag.hpp"

#include <gtest/gtest.h>

#include <string_view>

using namespace brem_ui;
using std::chrono::milliseconds;

namespace {

// Presses carry their own time, so the tests add offsets to this fixed start and never read a
// clock.
const time::Instant t0{};

}  // namespace

// The second press must come less than 500 ms after the first. Distance is judged on each axis
// separately: (4, -4) passes although it is about 5.7 units away in a straight line, while 4.5 on
// one axis alone fails.
TEST(SelectionDrag, ASecondPressSoonAndCloseIsADoubleClick) {
  struct Case {
    milliseconds after;
    double dx, dy;
    bool double_click;
  } cases[] = {
      {milliseconds(100), 0, 0, true},     {milliseconds(499), 4, -4, true},
      {milliseconds(500), 0, 0, false},    {milliseconds(100), 4.5, 0, false},
      {milliseconds(100), 0, -4.5, false},
  };
  for (const Case& c : cases) {
    SelectionDrag drag;
    EXPECT_FALSE(drag.press({100, 50}, t0));
    EXPECT_EQ(drag.press({100 + c.dx, 50 + c.dy}, t0 + c.after), c.double_click)
        << c.after.count() << " ms, " << c.dx << ", " << c.dy;
  }
}

TEST(SelectionDrag, ClicksCountInPairsUntilReset) {
  SelectionDrag drag;
  Point at{10, 10};
  EXPECT_FALSE(drag.press(at, t0));
  EXPECT_TRUE(drag.press(at, t0 + milliseconds(50)));
  EXPECT_FALSE(drag.press(at, t0 + milliseconds(100))) << "a third press starts over";
  // The press at 100 ms was the first of a new pair. stop ends its drag but keeps that count, so
  // the press at 150 ms completes the pair.
  drag.stop();
  EXPECT_TRUE(drag.press(at, t0 + milliseconds(150))) << "a stopped drag keeps the count";
  // This is a first press again; without the reset, the one at 250 ms would complete its pair.
  drag.press(at, t0 + milliseconds(200));
  drag.reset();
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(drag.press(at, t0 + milliseconds(250))) << "after a reset the press is a first";
}

TEST(SelectionDrag, ACharacterDragMovesOnlyTheCaret) {
  std::string_view text = "SELECT name FROM t";
  SelectionDrag drag;
  // The caller owns both offsets, and drag_to changes them through references only while a drag is
  // running.
  size_t anchor = 3, caret = 3;
  drag.drag_to(text, 9, anchor, caret);
  EXPECT_EQ(caret, 3u) << "no drag runs before a press";
  drag.press({0, 0}, t0);
  EXPECT_TRUE(drag.dragging());
  drag.drag_to(text, 9, anchor, caret);
  EXPECT_EQ(anchor, 3u);
  EXPECT_EQ(caret, 9u);
  EXPECT_TRUE(drag.release());
  EXPECT_FALSE(drag.release()) << "only the release that ends a drag counts";
  drag.drag_to(text, 1, anchor, caret);
  EXPECT_EQ(caret, 9u);
}

TEST(SelectionDrag, AWordDragKeepsTheFirstWordAndGrowsByWords) {
  std::string_view text = "SELECT name FROM t";
  SelectionDrag drag;
  size_t anchor = 0, caret = 0;
  drag.press({0, 0}, t0);
  ASSERT_TRUE(drag.press({0, 0}, t0 + milliseconds(10)));
  // Offsets 7 to 11 cover "name", end excluded. This is the word the drag keeps selected from now
  // on.
  drag.select_words({7, 11}, anchor, caret);
  EXPECT_EQ(anchor, 7u);
  EXPECT_EQ(caret, 11u);
  struct Case {
    size_t offset;
    size_t anchor, caret;
  } cases[] = {
      {14, 7, 16},  // into FROM: to its end
      {9, 7, 11},   // back inside the first word: just it
      {2, 11, 0},   // before it: from its end back to the start of SELECT
      {18, 7, 18},  // the end of the text
  };
  // The cases share one drag and run in order: offset 2 flips the anchor to 11, and offset 18 must
  // bring it back to 7.
  for (const Case& c : cases) {
    drag.drag_to(text, c.offset, anchor, caret);
    EXPECT_EQ(anchor, c.anchor) << c.offset;
    EXPECT_EQ(caret, c.caret) << c.offset;
  }
  // This comes 1990 ms after the last press, too late for a double-click, so offset 14 stays 14
  // instead of growing to the end of FROM at 16.
  drag.press({0, 0}, t0 + milliseconds(2000));
  drag.drag_to(text, 14, anchor, caret);
  EXPECT_EQ(caret, 14u) << "a new single press drags by characters again";
}
