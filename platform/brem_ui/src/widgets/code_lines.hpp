// The code editor's geometry along a line: widths of characters in its
// monospace font, a walk along a line that keeps the column and x, and marks
// along long lines, so that a position, a width or the highlighting anywhere
// in a line costs work in proportion to the distance from the nearest mark,
// however long the line is (a minified dump is one line of megabytes).
//
// Used by the code editor on the frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/widgets/code_editor.hpp"

namespace brem_ui::detail {

inline constexpr size_t kTabStop = 4;  // columns a tab character advances to

// Widths in a monospace font: an ASCII character is one advance (a tab
// reaches the next stop), any other character (a grapheme cluster) is
// measured once and remembered. Monospace advances add up, so a text is as
// wide as the sum of its characters, wherever it is cut.
class ColumnWidths {
 public:
  void reset(const TextRenderer* renderer, double size, double advance);
  double advance() const { return advance_; }
  double cluster(std::string_view ch) const;

 private:
  const TextRenderer* renderer_ = nullptr;
  double size_ = 0, advance_ = 0;
  mutable std::unordered_map<std::string, double> measured_;
};

// Moves along a line one character at a time; positions are always
// character boundaries.
struct LineWalk {
  std::string_view line;
  const ColumnWidths* widths;
  size_t at = 0, col = 0;
  double x = 0;

  LineWalk(std::string_view l, const ColumnWidths& w, const LinePoint& from = {})
      : line(l), widths(&w), at(from.at), col(from.col), x(from.x) {}
  bool at_end() const { return at >= line.size(); }
  // Over the next character.
  void step();
  // Over whole characters while they end at or before `target`.
  void to(size_t target);
  // Over whole characters while they end at or before x `limit`, not past `target`.
  void to_x(double limit, size_t target);
};

// Marks every kilobyte or so along one long line. The first is the line's
// start; each holds the column, x and lexer state there. Marks before an edit
// stay; those after it move with the text and are checked when first needed
// again: one that lexes and measures as before (the state the same, the
// column the same modulo a tab stop) vouches for all after it, so typing in a
// line re-reads about a kilobyte of it.
class LineMarks {
 public:
  explicit LineMarks(code::LexState start);

  // The line starts in another lexer state now: marks keep their widths but
  // wait to be checked.
  void restart(code::LexState start);
  code::LexState start() const { return points_[0].lex.state; }
  // The line's text changed: `removed` bytes at `at` became `inserted`.
  void edited(size_t at, size_t removed, size_t inserted);

  // The last exact mark at or before byte `at`, within about a kilobyte of it.
  LinePoint before(std::string_view line, Language language, const ColumnWidths& w, size_t at);
  // The same for a width: the last exact mark at or before `x`.
  LinePoint before_x(std::string_view line, Language language, const ColumnWidths& w, double x);
  // The lexer's state at the line's end.
  code::LexPoint end(std::string_view line, Language language, const ColumnWidths& w);

  uint64_t used = 0;  // when the cache last handed it out

 private:
  // Makes one more mark exact: the next one after the last exact mark.
  void extend(std::string_view line, Language language, const ColumnWidths& w);

  std::vector<LinePoint> points_;  // by place; points_[0] is the line's start
  size_t exact_ = 1;               // points_[0, exact_) are right
};

// The marks of long lines, by line number, for the lines used last.
class LineMarkCache {
 public:
  // Lines shorter than this have no marks: a walk from their start is as short.
  static constexpr size_t kLongLine = 2048;

  // Marks of `line`, which starts in lexer state `start`.
  LineMarks& marks(size_t line, code::LexState start);
  // An edit inside one line.
  void edited_line(size_t line, size_t at, size_t removed, size_t inserted);
  // An edit that replaced lines [first, last] by `count` lines.
  void replaced_lines(size_t first, size_t last, size_t count);
  void clear() { lines_.clear(); }

 private:
  std::map<size_t, LineMarks> lines_;
  uint64_t clock_ = 0;
};

}  // namespace brem_ui::detail
