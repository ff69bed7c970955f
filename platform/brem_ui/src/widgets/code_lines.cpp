/*
 * Turns places in a line into columns, x positions and lexer states without walking the line from
 * its start each time. ColumnWidths gives the width of a character, LineWalk adds widths up from a
 * known point, and LineMarks keeps such points along a line, made on demand by running the lexer
 * and a walk to a common place. LineMarkCache holds the marks by line number and must be told of
 * every edit, or its marks describe text that is gone. CodeEditorCaches wraps the widths and the
 * marks for the editor.
 */
#include "code_lines.hpp"

#include <algorithm>
#include <cmath>

#include "text_edit.hpp"

namespace brem_ui::detail {

namespace {

// Far enough apart that marks cost little memory (about 50 bytes a
// kilobyte), near enough that a walk from one is quick.
constexpr size_t kMarkSpacing = 1024;
// How far the lexer looks ahead of a place (the longest is "1e+5"): a mark
// this close before an edit may no longer be a place to carry on from.
constexpr size_t kLookahead = 4;
// When this many widths are remembered, the whole table is dropped and filled again as characters
// are met.
constexpr size_t kMaxWidths = 4096;
// Lines whose marks are kept at once; one more pushes out the line unused for longest.
constexpr size_t kMaxLines = 256;

// True when the character at `at` is one byte, one column and one advance wide. `at` must be
// inside the line. Any byte from 0x80 up behind it gives false, even if it starts a character of
// its own; next_boundary then decides where the character ends.
bool plain_ascii(std::string_view line, size_t at) {
  auto c = static_cast<unsigned char>(line[at]);
  if (c >= 0x80 || c == '\t') return false;
  // A combining mark after it would make one character of the two.
  return at + 1 >= line.size() || static_cast<unsigned char>(line[at + 1]) < 0x80;
}

}  // namespace

// ---- Widths ----

void ColumnWidths::reset(const TextRenderer* renderer, double size, double advance) {
  // Widths depend on the font and size, so the remembered ones go. Marks store x values added up
  // from the old widths and are not touched here; LineMarkCache::clear is what drops them.
  renderer_ = renderer;
  size_ = size;
  advance_ = advance;
  measured_.clear();
}

double ColumnWidths::cluster(std::string_view ch) const {
  auto it = measured_.find(std::string(ch));
  if (it != measured_.end()) return it->second;
  // With no renderer set, a cluster counts as one advance.
  double w = renderer_ ? renderer_->measure(ch, size_).width : advance_;
  if (measured_.size() >= kMaxWidths) measured_.clear();
  measured_.emplace(std::string(ch), w);
  return w;
}

// ---- Walking a line ----

void LineWalk::step() {
  size_t n = line.size();
  if (at >= n) return;
  if (line[at] == '\t') {
    // The next stop strictly after the column: from column 5 a tab goes to 8 and adds three
    // advances, from 8 it goes to 12.
    size_t stop = (col / kTabStop + 1) * kTabStop;
    x += static_cast<double>(stop - col) * widths->advance();
    col = stop;
    at = at + 1 < n && static_cast<unsigned char>(line[at + 1]) >= 0x80 ? next_boundary(line, at)
                                                                        : at + 1;
    return;
  }
  if (plain_ascii(line, at)) {
    x += widths->advance();
    ++col;
    ++at;
    return;
  }
  size_t q = next_boundary(line, at);
  x += widths->cluster(line.substr(at, q - at));
  // One column whatever its width, so columns count characters while x carries the true width.
  ++col;
  at = q;
}

void LineWalk::to(size_t target) {
  // The walk can end short of `target` when that lies inside a character. Plain characters are
  // taken as a run with one multiplication.
  target = std::min(target, line.size());
  while (at < target) {
    size_t run = 0;
    while (at + run < target && plain_ascii(line, at + run)) ++run;
    if (run) {
      x += static_cast<double>(run) * widths->advance();
      col += run;
      at += run;
      continue;
    }
    // Tried on a copy, because the end of a tab or cluster is known only after stepping over it.
    LineWalk next = *this;
    next.step();
    if (next.at > target) return;
    *this = next;
  }
}

void LineWalk::to_x(double limit, size_t target) {
  target = std::min(target, line.size());
  double adv = widths->advance();
  while (at < target) {
    if (adv > 0 && plain_ascii(line, at)) {
      // As many plain characters as fit, counted up to that many only.
      double room = std::floor((limit - x) / adv);
      // Bounded before the cast, since converting a double too large for size_t is undefined. With
      // x 10, limit 50 and advance 8, five characters fit.
      size_t cap = room <= 0 ? 0 : static_cast<size_t>(std::min(room, 1e15));
      cap = std::min(cap, target - at);
      size_t run = 0;
      while (run < cap && plain_ascii(line, at + run)) ++run;
      x += static_cast<double>(run) * adv;
      col += run;
      at += run;
      // Stops when the next plain character would not fit. If a tab or cluster comes next the loop
      // goes on, as its width has to be tried.
      if (run == 0 || (run == cap && at < target && plain_ascii(line, at))) return;
      continue;
    }
    LineWalk next = *this;
    next.step();
    if (next.at > target || next.x > limit) return;
    *this = next;
  }
}

// ---- Marks along a long line ----

LineMarks::LineMarks(code::LexState start) {
  // The mark at the line's start is there from the beginning and is not removed later, so
  // points_[exact_ - 1] can be read without a test.
  LinePoint first;
  first.lex.state = start;
  points_.push_back(first);
}

void LineMarks::restart(code::LexState start) {
  points_[0].lex = code::LexPoint{0, start};
  exact_ = 1;
}

// Drops the marks in or just around the edit and shifts those behind it. With `at` 3000, 2 bytes
// removed and 5 inserted, a mark at 2996 stays, those from 2997 to 3002 go and one at 4100 moves
// to 4103. The moved ones keep their old column and x, so exact_ falls back to the marks before
// the edit.
void LineMarks::edited(size_t at, size_t removed, size_t inserted) {
  auto first = std::find_if(points_.begin() + 1, points_.end(),
                            [&](const LinePoint& p) { return p.at + kLookahead > at; });
  auto moved =
      std::find_if(first, points_.end(), [&](const LinePoint& p) { return p.at > at + removed; });
  size_t kept = static_cast<size_t>(first - points_.begin());
  first = points_.erase(first, moved);
  for (auto it = first; it != points_.end(); ++it) {
    it->at = it->at - removed + inserted;
    it->lex.at = it->at;
  }
  exact_ = std::min(exact_, kept);
}

void LineMarks::extend(std::string_view line, Language language, const ColumnWidths& w) {
  // A copy, because the insert below may move the vector's storage.
  const LinePoint from = points_[exact_ - 1];
  const LinePoint* next = exact_ < points_.size() ? &points_[exact_] : nullptr;
  size_t until = from.at + kMarkSpacing;
  // Stops at the old mark if that is nearer, so that the two can be compared at the same place.
  if (next && next->at < until) until = next->at;
  code::LexPoint lex = code::lex_span(language, line, from.lex, until, nullptr);
  // A mark must sit where both the lexer and a walk can stop: between
  // characters, not inside one.
  LineWalk walk(line, w, from);
  walk.to(lex.at);
  // If the lexer stopped inside a character, the walk steps over it and the lexer follows to
  // there; they repeat until they meet.
  while (walk.at < lex.at) {
    walk.step();
    lex = code::lex_span(language, line, lex, walk.at, nullptr);
    walk.to(lex.at);
  }
  LinePoint made{lex.at, walk.col, walk.x, lex};
  // A tab's width depends on the column modulo 4: a column that went from 10 to 14 leaves later
  // tabs as wide as before, one that went from 10 to 11 does not.
  if (next && next->at == made.at && next->lex.same_state(made.lex) &&
      next->col % kTabStop == made.col % kTabStop) {
    // Lexing and measuring agree with the old mark here, so they agree
    // with every mark after it too, moved by the same width.
    double dx = made.x - next->x;
    for (size_t i = exact_; i < points_.size(); ++i) {
      points_[i].x += dx;
      points_[i].col = points_[i].col - next->col + made.col;
    }
    exact_ = points_.size();
    return;
  }
  // No match: old marks up to the new place are replaced by the new one, which keeps the marks in
  // order. Those further on still wait to be checked.
  auto passed = std::find_if(points_.begin() + static_cast<std::ptrdiff_t>(exact_), points_.end(),
                             [&](const LinePoint& p) { return p.at > made.at; });
  auto at = points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(exact_), passed);
  points_.insert(at, made);
  ++exact_;
}

LinePoint LineMarks::before(std::string_view line, Language language, const ColumnWidths& w,
                            size_t at) {
  at = std::min(at, line.size());
  while (points_[exact_ - 1].at < line.size() && at >= points_[exact_ - 1].at + kMarkSpacing)
    extend(line, language, w);
  // The search covers the exact marks alone. The first lies at 0, so there is one to step back to.
  auto end = points_.begin() + static_cast<std::ptrdiff_t>(exact_);
  auto it = std::upper_bound(points_.begin(), end, at,
                             [](size_t a, const LinePoint& p) { return a < p.at; });
  return *(it - 1);
}

LinePoint LineMarks::before_x(std::string_view line, Language language, const ColumnWidths& w,
                              double x) {
  // Goes one mark beyond `x`, or to the line's end, so that the last mark at or before `x` is
  // among the exact ones.
  while (points_[exact_ - 1].at < line.size() && points_[exact_ - 1].x <= x)
    extend(line, language, w);
  auto end = points_.begin() + static_cast<std::ptrdiff_t>(exact_);
  auto it = std::upper_bound(points_.begin(), end, x,
                             [](double v, const LinePoint& p) { return v < p.x; });
  return it == points_.begin() ? points_[0] : *(it - 1);
}

code::LexPoint LineMarks::end(std::string_view line, Language language, const ColumnWidths& w) {
  while (points_[exact_ - 1].at < line.size()) extend(line, language, w);
  return points_[exact_ - 1].lex;
}

// ---- The cache ----

LineMarks& LineMarkCache::marks(size_t line, code::LexState start) {
  auto it = lines_.find(line);
  if (it == lines_.end()) {
    if (lines_.size() >= kMaxLines) {
      auto oldest = std::min_element(
          lines_.begin(), lines_.end(),
          [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      lines_.erase(oldest);
    }
    it = lines_.emplace(line, LineMarks(start)).first;
  } else if (it->second.start() != start) {
    it->second.restart(start);
  }
  it->second.used = ++clock_;
  return it->second;
}

void LineMarkCache::edited_line(size_t line, size_t at, size_t removed, size_t inserted) {
  auto it = lines_.find(line);
  if (it != lines_.end()) it->second.edited(at, removed, inserted);
}

void LineMarkCache::replaced_lines(size_t first, size_t last, size_t count) {
  std::map<size_t, LineMarks> moved;
  for (auto it = lines_.lower_bound(first); it != lines_.end();) {
    if (it->first <= last) {
      it = lines_.erase(it);
      continue;
    }
    // The iterator moves on first, because extract invalidates the one it is given.
    auto node = lines_.extract(it++);
    node.key() = node.key() - (last - first + 1) + count;
    moved.insert(std::move(node));
  }
  lines_.merge(moved);
}

// ---- The editor's box ----

struct CodeEditorCaches::Impl {
  ColumnWidths widths;
  LineMarkCache marks;
};

CodeEditorCaches::CodeEditorCaches() = default;
CodeEditorCaches::~CodeEditorCaches() = default;
// A copy gets caches of its own. Asking the source for its Impl creates one if it has none yet.
CodeEditorCaches::CodeEditorCaches(const CodeEditorCaches& o)
    : impl_(std::make_unique<Impl>(o.impl())) {}
CodeEditorCaches& CodeEditorCaches::operator=(const CodeEditorCaches& o) {
  if (this != &o) impl_ = std::make_unique<Impl>(o.impl());
  return *this;
}
CodeEditorCaches::CodeEditorCaches(CodeEditorCaches&&) noexcept = default;
CodeEditorCaches& CodeEditorCaches::operator=(CodeEditorCaches&&) noexcept = default;

// Made on first use, which also covers an object that has been moved from.
CodeEditorCaches::Impl& CodeEditorCaches::impl() const {
  if (!impl_) impl_ = std::make_unique<Impl>();
  return *impl_;
}
ColumnWidths& CodeEditorCaches::widths() const {
  return impl().widths;
}
LineMarkCache& CodeEditorCaches::marks() const {
  return impl().marks;
}

}  // namespace brem_ui::detail
