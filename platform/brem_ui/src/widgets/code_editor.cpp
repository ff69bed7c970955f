// The code editor, in sections:
//   Helpers
//   Construction
//   Focus
//   Binding
//   Text, caret, selection
//   Editing
//   Caret motion
//   Metrics
//   Highlighting
//   Painting
//   Events and keys
//   Pointer
//   The rest of the protocol

#include "brem_ui/widgets/code_editor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "brem/grow.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/paint.hpp"
#include "code_lines.hpp"
#include "docstore/document.hpp"
#include "docstore/text_diff.hpp"
#include "shared_text.hpp"
#include "text_edit.hpp"

namespace brem_ui {

// ---- Helpers ----

namespace {

constexpr double kPadX = 10;
constexpr double kPadY = 8;
constexpr double kRadius = 6;
using detail::kTabStop;
// Past this many steps the oldest is dropped from the front of the history.
constexpr size_t kMaxUndo = 1000;

// `s` as drawn starting at column `col`: tabs become spaces up to their stop.
std::string expand_tabs(std::string_view s, size_t col) {
  if (s.find('\t') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t p = 0;
  while (p < s.size()) {
    size_t q = detail::next_boundary(s, p);
    if (s[p] == '\t') {
      // The next stop strictly after col. If stops were 4 apart, a tab at column 5 would become
      // three spaces up to 8, and one at column 4 would fill four.
      size_t stop = (col / kTabStop + 1) * kTabStop;
      out.append(stop - col, ' ');
      col = stop;
    } else {
      out.append(s.substr(p, q - p));
      // A character counts as one column however many bytes it takes.
      ++col;
    }
    p = q;
  }
  return out;
}

Color token_color(code::TokenKind kind, const Colors& c) {
  switch (kind) {
    case code::TokenKind::Keyword:
      return c.accent;
    case code::TokenKind::String:
      return c.hue_text;
    case code::TokenKind::QuotedName:
      return c.info;
    case code::TokenKind::Number:
      return c.hue_integer;
    case code::TokenKind::Comment:
      return c.ink_muted;
    case code::TokenKind::Plain:
      break;
  }
  return c.ink;
}

// Matches an ASCII letter in either case, since Shift or Caps Lock may change what the key
// reports. Text of more than one byte does not match.
bool lower_is(const std::string& ch, char c) {
  return ch.size() == 1 && (ch[0] == c || ch[0] == c - 'a' + 'A');
}

}  // namespace

// ---- Construction ----

CodeEditor CodeEditor::local() {
  return CodeEditor();
}

CodeEditor&& CodeEditor::with_language(Language language) && {
  language_ = language;
  // Zero makes state_at_line start again from the first line.
  lex_valid_ = 0;
  lex_recheck_.reset();
  caches_.marks().clear();  // their lexer states are the old language's
  return std::move(*this);
}

CodeEditor&& CodeEditor::with_font_size(float px) && {
  // A size that is zero, negative or not finite is ignored and the earlier one stays.
  if (px > 0 && std::isfinite(px)) font_size_ = px;
  font_changed();
  return std::move(*this);
}

CodeEditor&& CodeEditor::with_indent_width(uint8_t columns) && {
  indent_width_ = std::clamp<uint8_t>(columns, 2, 8);
  return std::move(*this);
}

CodeEditor&& CodeEditor::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

// ---- Focus ----

void CodeEditor::set_focused(bool focused) {
  // Only the change to focused sets the flag. The next draw then scrolls to the caret, and
  // repeated calls do not pull the view back.
  if (focused && !focused_) just_focused_ = true;
  if (!focused && focused_) {
    clear_transient_selection();
    just_focused_ = false;
  }
  focused_ = focused;
}

// Ends what cannot outlive focus: a drag, a composition and the selection, which collapses to the
// caret. The text and its history stay.
void CodeEditor::clear_transient_selection() {
  drag_.reset();
  preedit_.clear();
  preedit_cursor_.reset();
  anchor_ = caret_;
}

// ---- Binding ----

void CodeEditor::bind_text(const docstore::ObjId& text) {
  // Binding the same object again keeps pulled_, so the next pull can still replay splices instead
  // of reading the whole text.
  if (bound_ && *bound_ == text) return;
  bound_ = text;
  // The text on screen belongs to the former binding, so the next pull must read the new object in
  // full.
  pulled_ = false;
}

void CodeEditor::unbind() {
  bound_.reset();
  pulled_ = false;
}

// Brings the copy level with the document by the cheapest means that works: replayed splices, then
// a stamp comparison, then the whole text through adopt. Local edits the document has not taken
// rule out the replay, whose offsets would not fit them.
void CodeEditor::pull(const docstore::Document& document) {
  if (!bound_) return;
  if (pulled_ && !unwritten_) {
    // What was written since the last look, replayed: no need to compare
    // whole texts.
    if (auto splices = document.text_splices_since(*bound_, seen_)) {
      // No splices means the document changed elsewhere or not at all. Taking the stamp without
      // touching the text keeps the undo history, which take_splices would clear.
      if (splices->empty() || take_splices(*splices)) {
        seen_ = document.stamp();
        return;
      }
    }
  }
  // Edits that could not be written stay on screen while the stamp stands still. Once it moves,
  // the document's text is adopted over them.
  if (pulled_ && document.stamp() == seen_) return;
  auto t = document.text_view(*bound_);
  if (!t) return;  // the object is gone: keep what is shown until rebound
  seen_ = document.stamp();
  pulled_ = true;
  // Going through adopt with equal text would throw away the undo history for nothing.
  if (*t == text_) {
    unwritten_ = false;
    return;
  }
  adopt(*t);
}

namespace {

// Offsets before a change stay, offsets after it move with the text after
// it, offsets inside it go to the end of the new text there.
size_t moved_by(size_t p, size_t at, size_t removed, size_t inserted) {
  // With 3 bytes at 5 replaced by 1, offset 4 stays, 6 becomes 6 (the end of the new text) and 10
  // becomes 8. An offset exactly at the change stays before it, so text others insert at the caret
  // lands after the caret.
  if (p <= at) return p;
  if (p >= at + removed) return p - removed + inserted;
  return at + inserted;
}

}  // namespace

// Takes a whole new text as one splice between the common start and the common end, so caret and
// selection keep their place. From "abcXdef" to "abcYYdef" both ends are 3 bytes, 1 byte is
// replaced by 2, and a caret at 5 moves to 6.
void CodeEditor::adopt(std::string_view next) {
  std::string_view old = text_;
  size_t pre = 0, limit = std::min(old.size(), next.size());
  while (pre < limit && old[pre] == next[pre]) ++pre;
  // Two different characters can share their first bytes. The change must begin at a character,
  // not within one.
  pre = detail::snap_boundary(old, pre);
  // The prefix is taken off the room so the two ends cannot overlap: for "aa" becoming "aaa" the
  // prefix is 2, the suffix 0, and one byte is inserted.
  size_t suf = 0, room = std::min(old.size(), next.size()) - pre;
  while (suf < room && old[old.size() - 1 - suf] == next[next.size() - 1 - suf]) ++suf;
  while (suf > 0 && (static_cast<unsigned char>(old[old.size() - suf]) & 0xC0) == 0x80) --suf;
  size_t removed = old.size() - suf - pre;
  size_t inserted = next.size() - suf - pre;
  size_t caret = moved_by(caret_, pre, removed, inserted);
  size_t anchor = moved_by(anchor_, pre, removed, inserted);
  splice(pre, pre + removed, next.substr(pre, inserted));
  caret_ = detail::snap_boundary(text_, caret);
  anchor_ = detail::snap_boundary(text_, anchor);
  // The history's offsets describe the old text; undoing them now would
  // undo someone else's work.
  reset_history();
  unwritten_ = false;
  preferred_x_.reset();
  clamp_scroll();
}

bool CodeEditor::take_splices(const std::vector<docstore::TextSplice>& splices) {
  // Checked first: a splice that does not fit means the copy is not the
  // text they were made on, and the whole text is read instead.
  size_t size = text_.size();
  // Splices apply one after another, so the size is carried along: on 10 bytes, removing 2 at 8
  // leaves 8, and a following splice at 9 is refused. Testing removed against size - at, once at
  // is known to fit, avoids unsigned wraparound.
  for (const auto& sp : splices) {
    if (sp.at > size || sp.removed > size - sp.at) return false;
    size = size - sp.removed + sp.inserted.size();
  }
  auto inside_scalar = [&](size_t at) {
    return at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80;
  };
  for (const auto& sp : splices) {
    // This needs the text with the earlier splices in place, so it cannot join the check above.
    // Returning here may leave some splices applied; pull goes on to compare the whole text with
    // whatever the copy then holds.
    if (inside_scalar(sp.at) || inside_scalar(sp.at + sp.removed)) return false;
    caret_ = moved_by(caret_, sp.at, sp.removed, sp.inserted.size());
    anchor_ = moved_by(anchor_, sp.at, sp.removed, sp.inserted.size());
    splice(sp.at, sp.at + sp.removed, sp.inserted);
  }
  caret_ = detail::snap_boundary(text_, caret_);
  anchor_ = detail::snap_boundary(text_, anchor_);
  reset_history();
  unwritten_ = false;
  preferred_x_.reset();
  clamp_scroll();
  return true;
}

// Reports an edit once: reading the flag clears it. handle_event carries an unread flag over, so
// edits from several events add up until this is called.
bool CodeEditor::take_dirty() {
  bool d = dirty_;
  dirty_ = false;
  return d;
}

void CodeEditor::write_through(EventCtx& ctx, bool in_step) {
  // The list is emptied before anything can return, so no write is sent twice.
  std::vector<Write> writes = std::move(writes_);
  writes_.clear();
  if (!bound_) return;
  docstore::Document& doc = ctx.document;
  // The edits go in as they were made when the document holds what the
  // editor held before them; otherwise the whole text, as a difference.
  bool done = false;
  if (in_step && pulled_ && doc.stamp() == seen_) {
    done = true;
    // Each write's offsets count on the ones before it, so they must go in as recorded. If one is
    // refused, the loop stops and the whole text is written as a difference instead.
    for (const Write& w : writes) {
      if (!doc.splice_text_bytes(*bound_, w.at, w.removed, w.inserted)) {
        done = false;
        break;
      }
    }
  }
  if (!done && !doc::splice_text_diffed(doc, *bound_, text_)) {
    // The flag makes the next event's edits take the whole-text path too, since their offsets
    // describe a text the document does not hold.
    unwritten_ = true;
    return;
  }
  unwritten_ = false;
  pulled_ = true;
  // The editor's own writes count as seen. Otherwise the next pull would take them for someone
  // else's and clear the undo history.
  seen_ = doc.stamp();
}

// ---- Text, caret, selection ----

std::pair<size_t, size_t> CodeEditor::selection() const {
  // The anchor is the end that stays put and the caret the one that moves, so either may come
  // first. Callers here get them in text order.
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

void CodeEditor::set_selection(size_t anchor, size_t caret) {
  anchor_ = detail::snap_boundary(text_, anchor);
  caret_ = detail::snap_boundary(text_, caret);
  preferred_x_.reset();
  // Typing at the new place must start its own undo step.
  break_group();
  ensure_caret_visible();
}

// The one place where text_ changes, and with it the line starts and the lexer's bookkeeping. It
// needs from <= to <= text_.size(). Caret, history and pending writes are left to the callers.
void CodeEditor::splice(size_t from, size_t to, std::string_view with) {
  // Looked up before the replacement, while the line starts still describe the old text.
  size_t first = line_of(from), last = line_of(to);
  std::vector<size_t> added;
  // A line starts one past its line feed: inserting "a\nb" at 10 adds a start at 12.
  for (size_t i = with.find('\n'); i != std::string_view::npos; i = with.find('\n', i + 1))
    added.push_back(from + i + 1);
  brem::reserve_for(text_, text_.size() - (to - from) + with.size());
  text_.replace(from, to - from, with);

  // Line starts after the change move with the text; those inside it are
  // the new text's.
  auto at = line_starts_.begin() + static_cast<std::ptrdiff_t>(first + 1);
  // Drops the starts in (from, to], whose line feeds are being removed. With starts 0, 4 and 8,
  // replacing 2 to 9 erases both 4 and 8 and joins the three lines.
  at = line_starts_.erase(at, at + static_cast<std::ptrdiff_t>(last - first));
  at = line_starts_.insert(at, added.begin(), added.end());
  size_t shift_from = static_cast<size_t>(at - line_starts_.begin()) + added.size();
  // The remaining starts lie beyond `to`, so subtracting it first cannot wrap. Replacing 5 to 8
  // with one byte moves a start at 20 to 18.
  for (size_t i = shift_from; i < line_starts_.size(); ++i)
    line_starts_[i] = line_starts_[i] - to + from + with.size();

  detail::LineMarkCache& marks = caches_.marks();
  if (first == last && added.empty()) {
    // Inside one line: the states after it hold again if it ends as before.
    size_t ls = line_starts_[first];
    marks.edited_line(first, from - ls, to - from, with.size());
    // A recheck vouches for one edited line. If another line is edited before it is settled, the
    // old one goes and a new one reaches only as far as the states still known. More edits in the
    // same line keep the first, with its longer reach.
    if (lex_recheck_ && lex_recheck_->line != first) lex_recheck_.reset();
    if (!lex_recheck_ && lex_valid_ > first + 1) lex_recheck_ = LexRecheck{first, lex_valid_};
  } else {
    marks.replaced_lines(first, last, added.size() + 1);
    lex_recheck_.reset();
    // The line count or order changed, so the stored states after this line no longer match their
    // indices. state_at_line grows the list again.
    line_states_.resize(std::min(line_states_.size(), first + 1));
  }
  // lex_valid_ counts the lines whose starting state is known. The edited line's own start depends
  // on earlier lines only, so it stays known.
  lex_valid_ = std::min(lex_valid_, first + 1);
}

size_t CodeEditor::line_of(size_t offset) const {
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<size_t>(it - line_starts_.begin()) - 1;
}

size_t CodeEditor::line_end(size_t line) const {
  // The line feed is left out. The last line has none and runs to the end of the text.
  if (line + 1 < line_starts_.size()) return line_starts_[line + 1] - 1;
  return text_.size();
}

std::string_view CodeEditor::line_text(size_t line) const {
  size_t s = line_starts_[line];
  return std::string_view(text_).substr(s, line_end(line) - s);
}

// ---- Editing ----

void CodeEditor::replace(size_t from, size_t to, std::string_view with, Group group,
                         std::optional<std::pair<size_t, size_t>> after) {
  // Edits made by the user come through here: it records the undo step, joined to the last one
  // where it can be, then hands the change to apply_edit. Offsets past the end are clamped, and
  // replacing nothing with nothing leaves no step.
  from = std::min(from, text_.size());
  to = std::clamp(to, from, text_.size());
  if (from == to && with.empty()) return;
  Edit e;
  e.pos = from;
  e.removed = text_.substr(from, to - from);
  e.inserted = std::string(with);
  e.caret_before = caret_;
  e.anchor_before = anchor_;
  size_t end = from + with.size();
  // `after` holds the anchor first and the caret second. Without it both land behind the new text.
  e.anchor_after = after ? after->first : end;
  e.caret_after = after ? after->second : end;

  // Runs of typing, of Backspace and of Delete undo as one step; typing
  // breaks its run where a word ends, so undo takes back a word at a time.
  bool merged = false;
  // The groups must match and the edit must touch the last one, so typing elsewhere does not join.
  if (group != Group::None && group == group_ && !undo_.empty()) {
    Edit& last = undo_.back();
    if (group == Group::Typing && e.removed.empty() && from == last.pos + last.inserted.size() &&
        !last.inserted.empty()) {
      bool space_now = with.find_first_not_of(" \t") == std::string_view::npos;
      char prev = last.inserted.back();
      bool space_before = prev == ' ' || prev == '\t';
      // A blank after a non-blank starts a new step, and letters after a blank join it. Typing "ab
      // cd" gives the steps "ab" and " cd".
      if (!(space_now && !space_before)) {
        last.inserted += e.inserted;
        merged = true;
      }
    } else if (group == Group::Backspace && with.empty() && last.inserted.empty() &&
               to == last.pos) {
      // Backspace runs leftwards, so the newly removed text goes in front: deleting "c" and then
      // "b" from "abc" leaves "bc" removed at position 1.
      last.removed = e.removed + last.removed;
      last.pos = from;
      merged = true;
    } else if (group == Group::Delete && with.empty() && last.inserted.empty() &&
               from == last.pos) {
      // Delete keeps its position while the text behind moves up, so the newly removed text goes
      // at the end.
      last.removed += e.removed;
      merged = true;
    }
    if (merged) {
      // The positions from before the run are kept, so undo puts the caret back where the run
      // began.
      last.caret_after = e.caret_after;
      last.anchor_after = e.anchor_after;
    }
  }
  if (!merged) {
    undo_.push_back(e);
    if (undo_.size() > kMaxUndo) undo_.pop_front();
  }
  // Steps waiting for redo hold offsets into a text that this edit changes.
  redo_.clear();
  group_ = group;
  // Even when merged, it is just the new piece that is applied; the earlier part of the step is
  // already in the text.
  apply_edit(e, true);
}

// Carries out an edit for replace and redo, or its reverse for undo. Besides changing the text it
// queues what the document has to be told, so undo and redo reach the document in the same way as
// typing.
void CodeEditor::apply_edit(const Edit& e, bool forward) {
  const std::string& gone = forward ? e.removed : e.inserted;
  const std::string& put = forward ? e.inserted : e.removed;
  size_t from = std::min(e.pos, text_.size());
  size_t to = std::min(from + gone.size(), text_.size());
  // What the document is told: the change without the ends it keeps, so a
  // text replaced by itself writes nothing. Both ends stay on scalar
  // boundaries of the old text and of the new.
  auto cont = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  // Replacing "foo bar" with "foo baz" keeps 6 bytes in front and none behind, so the queued write
  // is one byte, "z" for "r". The back part may use only what the front left over, or the two
  // would overlap in repeated text.
  size_t common = std::min(to - from, put.size());
  size_t front = 0, back = 0;
  while (front < common && text_[from + front] == put[front]) ++front;
  // The index may reach text_.size(). std::string allows that read and gives a null character,
  // which is not a continuation byte.
  while (front > 0 && ((front < put.size() && cont(put[front])) || cont(text_[from + front])))
    --front;
  while (back < common - front && text_[to - 1 - back] == put[put.size() - 1 - back]) ++back;
  while (back > 0 && (cont(text_[to - back]) || cont(put[put.size() - back]))) --back;
  if (to - from > front + back || put.size() > front + back)
    writes_.push_back(
        {from + front, to - from - front - back, put.substr(front, put.size() - front - back)});

  // This has to follow the comparison above, which reads the old text.
  splice(from, to, put);
  caret_ = std::min(forward ? e.caret_after : e.caret_before, text_.size());
  anchor_ = std::min(forward ? e.anchor_after : e.anchor_before, text_.size());
  preferred_x_.reset();
  // dirty_ says the text changed since someone last asked. unwritten_ says the document may not
  // hold that change, and stays set until a write or a pull settles it.
  dirty_ = true;
  unwritten_ = true;
  ensure_caret_visible();
}

void CodeEditor::undo() {
  if (undo_.empty()) return;
  Edit e = std::move(undo_.back());
  undo_.pop_back();
  apply_edit(e, false);
  // The same edit moves between the two stacks; it holds both texts and the caret before and
  // after, so it serves either direction.
  redo_.push_back(std::move(e));
  // Without this, the next letter could be merged into the older step that is now on top.
  break_group();
}

void CodeEditor::redo() {
  if (redo_.empty()) return;
  Edit e = std::move(redo_.back());
  redo_.pop_back();
  // Applied directly, not through replace, which would clear the steps still waiting in redo_.
  apply_edit(e, true);
  undo_.push_back(std::move(e));
  break_group();
}

void CodeEditor::reset_history() {
  undo_.clear();
  redo_.clear();
  break_group();
}

void CodeEditor::insert_text(std::string_view t) {
  std::string clean = detail::clean_insert(t, false);
  if (clean.empty()) return;
  auto [s, e] = selection();
  bool newline = clean.find('\n') != std::string::npos;
  // A line feed gets a step of its own. Typing over a selection starts a new step, because
  // something was removed, and later letters can join it.
  replace(s, e, clean, newline ? Group::None : Group::Typing);
  if (newline) break_group();
}

void CodeEditor::delete_backward(bool word) {
  // A selection is deleted as it is, whether or not a word was asked for.
  auto [s, e] = selection();
  if (s != e) {
    replace(s, e, "", Group::None);
    return;
  }
  if (caret_ == 0) return;
  size_t from = word ? detail::word_left(text_, caret_) : detail::prev_boundary(text_, caret_);
  // Deleting by word gives one step per word; single characters join into a run.
  replace(from, caret_, "", word ? Group::None : Group::Backspace);
}

void CodeEditor::delete_forward(bool word) {
  auto [s, e] = selection();
  if (s != e) {
    replace(s, e, "", Group::None);
    return;
  }
  if (caret_ >= text_.size()) return;
  size_t to = word ? detail::word_right(text_, caret_) : detail::next_boundary(text_, caret_);
  replace(caret_, to, "", word ? Group::None : Group::Delete);
}

void CodeEditor::indent(bool outdent) {
  auto [s, e] = selection();
  size_t first = line_of(s), last = line_of(e);
  if (last > first && e == line_starts_[last]) --last;  // a line the selection only touches
  if (!outdent && first == last) {
    // Spaces up to the next indentation stop, in place of the selection.
    size_t col = col_in_line(first, s);
    // With a width of 4, column 5 gets 3 spaces and column 4 gets a full 4. The column counts tabs
    // as drawn, not as bytes.
    size_t n = indent_width_ - col % indent_width_;
    replace(s, e, std::string(n, ' '), Group::None);
    break_group();
    return;
  }
  // The lines are rebuilt as one block and replaced in one edit, so a single undo takes back the
  // whole indentation.
  size_t block_start = line_starts_[first], block_end = line_end(last);
  std::string block;
  long first_delta = 0, total = 0;
  for (size_t l = first; l <= last; ++l) {
    std::string_view line = line_text(l);
    long delta = 0;
    if (!outdent) {
      // Empty lines stay empty instead of gaining trailing spaces.
      if (!line.empty()) {
        block.append(indent_width_, ' ');
        delta = indent_width_;
      }
      block.append(line);
    } else {
      size_t cut = 0;
      // One leading tab counts as a whole level. Otherwise up to indent_width_ spaces go, fewer if
      // the line has fewer.
      if (!line.empty() && line[0] == '\t')
        cut = 1;
      else
        while (cut < line.size() && cut < indent_width_ && line[cut] == ' ') ++cut;
      block.append(line.substr(cut));
      delta = -static_cast<long>(cut);
    }
    if (l == first) first_delta = delta;
    total += delta;
    if (l < last) block += '\n';
  }
  // No line changed, so no undo step is recorded.
  if (total == 0) return;
  // Signed, because outdenting can carry a position past the block's start: with the block at 10,
  // a selection starting at 11 and 4 spaces cut, 7 is raised to 10.
  auto shift = [&](size_t p, long d) {
    long v = static_cast<long>(p) + d;
    return static_cast<size_t>(std::max(v, static_cast<long>(block_start)));
  };
  // The start moves by the first line's change, the end by the sum over the lines.
  size_t ns = shift(s, first_delta), ne = shift(e, total);
  // Keeps the selection's direction, so extending it with Shift goes on from the same end.
  bool caret_last = caret_ >= anchor_;
  replace(block_start, block_end, block, Group::None,
          caret_last ? std::make_pair(ns, ne) : std::make_pair(ne, ns));
  break_group();
}

// ---- Caret motion ----

void CodeEditor::move_to(size_t pos, bool extend) {
  caret_ = std::min(pos, text_.size());
  if (!extend) anchor_ = caret_;
  preferred_x_.reset();
  break_group();
  ensure_caret_visible();
}

void CodeEditor::move_vertically(int lines, bool extend) {
  size_t line = line_of(caret_);
  // The x of the first vertical move is kept for the next ones, so passing through a short line
  // does not lose the column. Other caret moves clear it.
  double x = preferred_x_ ? *preferred_x_ : x_in_line(line, caret_);
  long target = static_cast<long>(line) + lines;
  size_t pos;
  // Going up from the first line leads to the start of the text, down from the last line to its
  // end.
  if (target < 0)
    pos = 0;
  else if (target >= static_cast<long>(line_starts_.size()))
    pos = text_.size();
  else
    pos = offset_in_line(static_cast<size_t>(target), x);
  caret_ = pos;
  if (!extend) anchor_ = caret_;
  preferred_x_ = x;
  break_group();
  ensure_caret_visible();
}

double CodeEditor::inner_height() const {
  return rect_.height() - 2 * kPadY;
}

double CodeEditor::inner_width() const {
  return rect_.width() - 2 * kPadX;
}

Point CodeEditor::text_origin() const {
  return {rect_.x0 + kPadX - scroll_x_, rect_.y0 + kPadY - scroll_y_};
}

void CodeEditor::set_scroll_y(double y) {
  // A NaN would pass through the clamp and stay in the scroll position.
  scroll_y_ = std::isfinite(y) ? y : 0;
  clamp_scroll();
}

void CodeEditor::clamp_scroll() {
  double L = line_height();
  // 100 lines of 20 px in an inner height of 500 scroll to at most 1500; text shorter than the box
  // does not scroll. Sideways there is just the lower bound, since finding the widest line would
  // mean measuring them all.
  double max_y = std::max(0.0, static_cast<double>(line_starts_.size()) * L - inner_height());
  scroll_y_ = std::clamp(scroll_y_, 0.0, max_y);
  scroll_x_ = std::max(scroll_x_, 0.0);
}

void CodeEditor::ensure_caret_visible() {
  double ih = inner_height(), iw = inner_width();
  // Without a usable rect there is no view to scroll, and the limits below would be meaningless.
  if (ih <= 0 || iw <= 0) return;
  measure_font();
  double L = line_height();
  size_t line = line_of(caret_);
  double top = static_cast<double>(line) * L;
  // Scrolls by the least that shows the whole row, so a caret already in view leaves the text
  // where it is.
  if (top < scroll_y_)
    scroll_y_ = top;
  else if (top + L > scroll_y_ + ih)
    scroll_y_ = top + L - ih;
  // Horizontally too, with a little room beside the caret, so typing at
  // the end of a long line stays in view.
  double x = x_in_line(line, caret_);
  // A quarter of the width at most, so the left and right margins cannot meet in a narrow box.
  // With 400 px inside and an advance of 8 the margin is 16, and a caret at x 500 scrolls to 116.
  double margin = std::min(2 * advance_, iw / 4);
  if (x < scroll_x_ + margin)
    scroll_x_ = std::max(0.0, x - margin);
  else if (x > scroll_x_ + iw - margin)
    scroll_x_ = x - iw + margin;
  clamp_scroll();
}

// ---- Metrics ----

double CodeEditor::draw_size() const {
  return font_size_ ? *font_size_ : 14.0;
}

const TextRenderer& CodeEditor::mono() const {
  return detail::shared_text(mono_family_);
}

void CodeEditor::measure_font() const {
  // The measured line height doubles as the mark that everything below is up to date. font_changed
  // clears it, and the next call measures again.
  if (measured_line_height_) return;
  const TextRenderer& r = mono();
  double size = draw_size();
  Size ag = r.measure("Ag", size);
  static const std::string kRuler(64, 'x');
  // Measuring 64 characters together spreads any rounding of the total over all of them, so the
  // error does not add up along a line.
  advance_ = r.measure(kRuler, size).width / 64.0;
  glyph_height_ = ag.height;
  // A fifth of the glyph height as leading, on whole pixels so line edges
  // (selection, caret) stay crisp.
  measured_line_height_ = std::max(1.0, std::round(ag.height * 1.2));
  // Everything measured with the old font goes.
  caches_.widths().reset(&r, size, advance_);
  caches_.marks().clear();
}

void CodeEditor::font_changed() {
  measured_line_height_.reset();
}

const detail::ColumnWidths& CodeEditor::widths() const {
  measure_font();
  return caches_.widths();
}

double CodeEditor::line_height() const {
  // Until the font is measured this is an estimate, so layout can ask for a height before then.
  if (measured_line_height_) return *measured_line_height_;
  if (font_size_) return *font_size_ * 1.25;
  return 20;
}

double CodeEditor::content_height(double line_height, double /*available*/) const {
  // Lines are not wrapped, so the width plays no part: 10 lines of 20 px need 216 with the
  // padding.
  return static_cast<double>(line_starts_.size()) * line_height + 2 * kPadY;
}

// Lines shorter than this are walked from their start; longer ones from
// their marks.
constexpr size_t kLongLine = detail::LineMarkCache::kLongLine;

detail::LineMarks* CodeEditor::long_line_marks(size_t line) const {
  // A null result tells callers to walk the line from its start, which is cheap at this length.
  if (line_text(line).size() < kLongLine) return nullptr;
  return &caches_.marks().marks(line, state_at_line(line));
}

detail::LinePoint CodeEditor::point_before_x(size_t line, double x) const {
  if (detail::LineMarks* m = long_line_marks(line))
    return m->before_x(line_text(line), language_, widths(), x);
  detail::LinePoint start;
  // The lexer state has to be filled in because drawing lexes on from this point. The other
  // members keep their defaults, for the line's start.
  start.lex.state = state_at_line(line);
  return start;
}

detail::LineWalk CodeEditor::walk_to(size_t line, size_t offset) const {
  std::string_view l = line_text(line);
  // An offset before the line gives 0 and one beyond it gives the line's length, so the
  // subtraction cannot wrap. For a line starting at 10, offset 7 becomes 7 - 7.
  size_t n = std::min(offset - std::min(offset, line_starts_[line]), l.size());
  detail::LinePoint from;
  if (detail::LineMarks* m = long_line_marks(line)) from = m->before(l, language_, widths(), n);
  detail::LineWalk w(l, widths(), from);
  w.to(n);
  return w;
}

double CodeEditor::x_in_line(size_t line, size_t offset) const {
  return walk_to(line, offset).x;
}

size_t CodeEditor::col_in_line(size_t line, size_t offset) const {
  return walk_to(line, offset).col;
}

size_t CodeEditor::offset_in_line(size_t line, double x) const {
  std::string_view l = line_text(line);
  size_t base = line_starts_[line];
  if (x <= 0 || l.empty()) return base;
  // The character boundary nearest to x.
  detail::LineWalk w(l, widths(), point_before_x(line, x));
  w.to_x(x, l.size());
  if (w.at_end()) return base + l.size();
  detail::LineWalk next = w;
  next.step();
  // Compares the boundaries on either side of x. Between 8 and 16, an x of 12 is a tie and goes to
  // the left one.
  return base + (x - w.x <= next.x - x ? w.at : next.at);
}

size_t CodeEditor::offset_at(Point p) const {
  double L = line_height();
  Point o = text_origin();
  double row = std::floor((p.y - o.y) / L);
  // Tested while still a double: converting a negative row to size_t is undefined. Points above
  // the text give its start, points below it its end.
  if (row < 0) return 0;
  if (row >= static_cast<double>(line_starts_.size())) return text_.size();
  return offset_in_line(static_cast<size_t>(row), p.x - o.x);
}

Rect CodeEditor::caret_rect() const {
  double L = line_height();
  Point o = text_origin();
  size_t line = line_of(caret_);
  double x = o.x + x_in_line(line, caret_);
  // The composition is not part of text_, so its width up to its own cursor is added to the
  // caret's place. Without a cursor the caret stands behind the whole composition.
  if (!preedit_.empty()) {
    size_t c = preedit_cursor_ ? std::min(*preedit_cursor_, preedit_.size()) : preedit_.size();
    c = detail::snap_boundary(preedit_, c);
    x += mono().measure(preedit_.substr(0, c), draw_size()).width;
  }
  double top = o.y + static_cast<double>(line) * L;
  return {x, top, x + 1, top + L};
}

void CodeEditor::set_rect(Rect rect) {
  rect_ = rect;
  // The scroll limit depends on the line height, so the font is measured before clamping.
  measure_font();
  clamp_scroll();
}

NodeId CodeEditor::build_layout(LayoutTree& tree, Widget* owner) {
  Style style;
  style.width = Dimension::percent(1);
  // With an owner the height is left to the layout; without one it is fixed to the current number
  // of lines.
  if (owner) {
    style.height = Dimension::auto_();
  } else {
    style.height = Dimension::length(static_cast<float>(content_height(line_height(), 0)));
  }
  NodeId node = tree.new_leaf(style);
  if (owner) tree.set_widget(node, owner);
  return node;
}

Size CodeEditor::measure(KnownDimensions known, AvailableSpace width, AvailableSpace height) const {
  double w = known.width ? *known.width : width.is_definite() ? width.value : 480.0;
  double h = known.height ? *known.height
                          : content_height(line_height(), height.is_definite() ? height.value : 0);
  return {w, h};
}

// ---- Highlighting ----

code::LexState CodeEditor::state_after_line(size_t line) const {
  std::string_view l = line_text(line);
  // Needs this line's starting state to be known already; state_at_line sees to that by going
  // through the lines in order.
  code::LexState start = line_states_[line];
  // A long line goes on from its marks, which spares lexing it from the start after each edit.
  if (l.size() >= kLongLine)
    return caches_.marks().marks(line, start).end(l, language_, widths()).state;
  return code::lex_span(language_, l, code::LexPoint{0, start}, l.size(), nullptr).state;
}

// The lexer state a line begins in, worked out only as far down as someone asks and kept for
// later. `line` must be an existing line.
code::LexState CodeEditor::state_at_line(size_t line) const {
  if (line_states_.size() < line_starts_.size()) line_states_.resize(line_starts_.size());
  if (lex_valid_ == 0) {
    line_states_[0] = code::LexState::Normal;
    lex_valid_ = 1;
  }
  while (lex_valid_ <= line) {
    size_t prev = lex_valid_ - 1;
    code::LexState s = state_after_line(prev);
    if (lex_recheck_ && lex_recheck_->line == prev) {
      // Edited inside, the line still ends as it did: the states after it
      // are still the ones worked out before.
      size_t valid = lex_recheck_->valid;
      lex_recheck_.reset();
      if (line_states_[lex_valid_] == s && valid <= line_states_.size()) {
        lex_valid_ = valid;
        continue;
      }
    }
    line_states_[lex_valid_] = s;
    ++lex_valid_;
  }
  return line_states_[line];
}

// ---- Painting ----

void CodeEditor::draw_embedded(Scene& scene, const Affine& transform, const TextRenderer& /*text*/,
                               const Theme& theme) {
  if (hidden_ || rect_.is_empty()) return;
  // The text is drawn in the theme's fixed-width font, not with the renderer passed in. A theme
  // that names no such font leaves the current one in use.
  if (theme.mono_family != mono_family_ && !theme.mono_family.empty()) {
    mono_family_ = theme.mono_family;
    font_changed();
  }
  measure_font();
  // Focus that came from elsewhere (a key, assistive technology) shows
  // where typing will go.
  if (just_focused_) ensure_caret_visible();
  clamp_scroll();
  const Colors& c = theme.colors;
  const TextRenderer& r = mono();
  double size = draw_size();
  double L = line_height();

  double radius = std::min(kRadius, std::min(rect_.width(), rect_.height()) / 2);
  scene.fill(FillRule::NonZero, transform, c.code_ground, RoundedRect{rect_, radius});
  scene.stroke(Stroke{1.0}, transform, surface::edge_on(c.code_ground),
               surface::edge_outline(rect_, radius));
  if (focused_) {
    Rect ring = rect_.inset(0.75, 0.75);
    scene.stroke(Stroke{1.5}, transform, c.focus_ring,
                 RoundedRect{ring, std::max(radius - 0.75, 0.0)});
  }
  Rect clip = rect_.inset(1.5, 1.5);
  if (clip.is_empty()) return;
  // The early return stands before this push, so each push meets its pop_layer at the end.
  scene.push_layer(BlendMode::Normal, 1.0f, transform,
                   RoundedRect{clip, std::max(radius - 1.5, 0.0)});

  Point o = text_origin();
  size_t lines = line_starts_.size();
  // Only rows that touch the rect are visited. Scrolled by 100 with 20 px lines and 8 px of
  // padding, the first is floor(92 / 20) = 4.
  double first_row = std::floor((rect_.y0 - o.y) / L);
  size_t first = first_row < 0 ? 0 : static_cast<size_t>(first_row);
  size_t last =
      std::min(lines, static_cast<size_t>(std::max(0.0, std::ceil((rect_.y1 - o.y) / L))));
  double text_dy = (L - glyph_height_) / 2;

  // Selection behind the text.
  auto [ss, se] = selection();
  if (ss != se) {
    Color sel = c.selection;
    if (!focused_) sel.a *= 0.55f;
    for (size_t l = first; l < last; ++l) {
      size_t ls = line_starts_[l], le = line_end(l);
      // A selection that starts at this line's end is kept, because it may still include the line
      // feed.
      if (se < ls || ss > le) continue;
      if (ss == se) continue;
      double x0 = x_in_line(l, std::max(ss, ls));
      double x1 = x_in_line(l, std::min(se, le));
      if (se > le) x1 += advance_ * 0.6;  // the selected line feed
      // A selection that ends right at this line's start covers nothing here.
      if (x1 <= x0) continue;
      double top = std::round(o.y + static_cast<double>(l) * L);
      scene.fill(FillRule::NonZero, transform, sel, Rect{o.x + x0, top, o.x + x1, top + L});
    }
  }

  // Text, one run per token, only what lies inside the rect: a line is
  // lexed, measured and drawn from the nearest place before the rect's left
  // edge to just past its right edge, however long it is.
  size_t caret_line = line_of(caret_);
  bool composing = focused_ && !preedit_.empty();
  double preedit_w = composing ? r.measure(preedit_, size).width : 0;
  const detail::ColumnWidths& cw = widths();
  // The line's own x of the rect's edges, a character wider on each side so
  // that characters the edges cut are drawn.
  double left = rect_.x0 - o.x - advance_, right = rect_.x1 - o.x + advance_;
  std::vector<code::Token> tokens;
  state_at_line(first);
  for (size_t l = first; l < last; ++l) {
    std::string_view line = line_text(l);
    double ty = std::round(std::round(o.y + static_cast<double>(l) * L) + text_dy);
    bool here = composing && l == caret_line;
    // On other lines npos makes the comparisons with split below fail, so nothing is shifted or
    // cut in two.
    size_t split = here ? caret_ - line_starts_[l] : std::string_view::npos;
    if (!line.empty()) {
      // Text after the composition is drawn further right by its width.
      detail::LinePoint start = point_before_x(l, here ? left - preedit_w : left);
      detail::LineWalk end(line, cw, start);
      end.to_x(right, line.size());
      end.step();  // the character the right edge cuts
      tokens.clear();
      // Lexing stops where the drawing stops, so the hidden rest of a long line costs nothing.
      code::lex_span(language_, line, start.lex, end.at, &tokens);
      detail::LineWalk w(line, cw, start);
      // The walk w goes forward and is shared between pieces, so they must be drawn from left to
      // right. Each piece skips what lies left of the rect, then draws from there in one run.
      auto draw_piece = [&](size_t from, size_t to, code::TokenKind kind) {
        double shift = from >= split ? preedit_w : 0;
        w.to(from);
        w.to_x(left - shift, to);
        size_t shown = w.at, col = w.col;
        double x0 = w.x;
        w.to(to);
        if (w.at < to) w.step();  // a piece ends between characters
        if (w.at <= shown) return;
        r.draw_text(scene, expand_tabs(line.substr(shown, w.at - shown), col), token_color(kind, c),
                    transform.pre_translate(o.x + x0 + shift, ty), size);
      };
      for (const code::Token& t : tokens) {
        // The first token may begin before the starting point, and the last piece may have stepped
        // past its end; what is already passed is not drawn again.
        size_t from = std::max(t.start, w.at), to = std::min(t.end, end.at);
        if (to <= from) continue;
        // With the caret at 3 in "foobar", "foo" is drawn in place and "bar" further right,
        // leaving room for the composition between them.
        if (split > from && split < to) {
          draw_piece(from, split, t.kind);
          draw_piece(split, to, t.kind);
        } else {
          draw_piece(from, to, t.kind);
        }
      }
    }
    // Outside the test for an empty line, so a composition also shows where there is no text yet.
    if (here) {
      double x = o.x + x_in_line(l, caret_);
      r.draw_text(scene, preedit_, c.ink, transform.pre_translate(x, ty), size);
      double uy = std::round(ty + glyph_height_) - 0.5;
      scene.fill(FillRule::NonZero, transform, c.ink, Rect{x, uy - 0.5, x + preedit_w, uy + 0.5});
    }
  }

  // The caret: a 2 px bar on whole pixels.
  if (focused_) {
    Rect cr = caret_rect();
    double x = std::round(cr.x0);
    scene.fill(FillRule::NonZero, transform, c.caret,
               Rect{x - 1, std::round(cr.y0 + 1), x + 1, std::round(cr.y1 - 1)});
  }

  // A quiet thumb when the text is taller than the box.
  double content = static_cast<double>(lines) * L;
  double ih = inner_height();
  if (content > ih && ih > 0) {
    double track = rect_.height() - 8;
    // In a box 200 high, 184 inside, with 920 of content, the thumb is 192 * 184 / 920 = 38.4.
    // Longer texts stop at 24 so it stays visible.
    double thumb = std::max(24.0, track * ih / content);
    double max_scroll = content - ih;
    // The thumb travels what the track leaves free, so it touches the bottom exactly at the last
    // scroll position.
    double y = rect_.y0 + 4 + (track - thumb) * (max_scroll > 0 ? scroll_y_ / max_scroll : 0);
    Color tc = c.ink_muted;
    tc.a = 0.35f;
    scene.fill(FillRule::NonZero, transform, tc,
               RoundedRect{Rect{rect_.x1 - 7, y, rect_.x1 - 3, y + thumb}, 2});
  }
  scene.pop_layer();
  just_focused_ = false;
}

// ---- Events and keys ----

bool CodeEditor::handle_event(const Event& event, EventCtx& ctx, NodeId node) {
  if (hidden_) return false;
  // Take up what others wrote since the last pull first: an edit written
  // through on top of an older text would undo their change.
  pull(ctx.document);
  // Whether the bound text holds what is shown, so this event's edits can
  // be written as they are made.
  bool in_step = !unwritten_;
  // Writes still listed come from edits made outside an event. Those set unwritten_, so unless the
  // pull settled it, the next edit sends the whole text, theirs included.
  writes_.clear();
  // dirty_ collects this event's edits apart from earlier ones, so only an
  // event that changed the text writes it through.
  bool was_dirty = dirty_;
  dirty_ = false;
  bool used = false;
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    if (focused_ && k->pressed()) used = handle_key(*k, ctx);
  } else if (auto* t = std::get_if<TextEvent>(&event)) {
    if (focused_) {
      // A commit ends the composition it came from.
      preedit_.clear();
      preedit_cursor_.reset();
      insert_text(t->text);
      used = true;
    }
  } else if (auto* pe = std::get_if<PreeditEvent>(&event)) {
    if (focused_) {
      preedit_ = detail::clean_insert(pe->text, true);
      preedit_cursor_.reset();
      // Cleaning may have shortened the text, so the cursor is limited to what is left.
      if (pe->cursor) preedit_cursor_ = std::min(pe->cursor->first, preedit_.size());
      // The selection stays until the commit replaces it; the composition
      // shows at the caret meanwhile.
      used = true;
    }
  } else {
    used = handle_pointer(event, ctx, node);
  }
  bool edited = dirty_;
  dirty_ = was_dirty || edited;
  if (edited) write_through(ctx, in_step);
  // Pointer motion alone must not use up the flag before the next draw has scrolled to the caret.
  // A press clears it here, having placed the caret and scrolled itself.
  if (!std::holds_alternative<PointerMoved>(event)) just_focused_ = false;
  if (used) ctx.consume();
  return used;
}

bool CodeEditor::handle_key(const KeyEvent& key, EventCtx& ctx) {
  const Modifiers& m = ctx.modifiers;
  bool cmd = m.command();
  bool shift = m.shift;
  if (const std::string* ch = key.key.character()) {
    // Alt combinations are left to others, as are unknown command keys further down.
    if (m.alt) return false;
    if (!cmd) return true;  // its text follows as a TextEvent
    auto [s, e] = selection();
    if (lower_is(*ch, 'a')) {
      anchor_ = 0;
      caret_ = text_.size();
      preferred_x_.reset();
      break_group();
      ensure_caret_visible();
      return true;
    }
    if (lower_is(*ch, 'c') || lower_is(*ch, 'x')) {
      // Without a selection the clipboard keeps what it had, though the key still counts as used.
      if (s != e) {
        ctx.clipboard.set(text_.substr(s, e - s));
        if (lower_is(*ch, 'x')) {
          replace(s, e, "", Group::None);
          break_group();
        }
      }
      return true;
    }
    if (lower_is(*ch, 'v')) {
      if (auto clip = ctx.clipboard.get()) {
        std::string clean = detail::clean_insert(*clip, false);
        // Clipboard text that cleans to nothing still deletes the selection. With no selection
        // either, there is nothing to do.
        if (!clean.empty() || s != e) {
          replace(s, e, clean, Group::None);
          break_group();
        }
      }
      return true;
    }
    if (lower_is(*ch, 'z')) {
      if (shift)
        redo();
      else
        undo();
      return true;
    }
    if (lower_is(*ch, 'y')) {
      redo();
      return true;
    }
    return false;
  }
  auto named = key.key.named_key();
  if (!named) return false;
  auto [s, e] = selection();
  switch (*named) {
    case NamedKey::ArrowLeft:
      // Without Shift, an arrow first collapses the selection to the end it points at and moves no
      // further.
      if (s != e && !shift)
        move_to(s, false);
      else
        move_to(cmd ? detail::word_left(text_, caret_) : detail::prev_boundary(text_, caret_),
                shift);
      return true;
    case NamedKey::ArrowRight:
      if (s != e && !shift)
        move_to(e, false);
      else
        move_to(cmd ? detail::word_right(text_, caret_) : detail::next_boundary(text_, caret_),
                shift);
      return true;
    case NamedKey::ArrowUp:
      move_vertically(-1, shift);
      return true;
    case NamedKey::ArrowDown:
      move_vertically(1, shift);
      return true;
    case NamedKey::PageUp:
    case NamedKey::PageDown: {
      double L = line_height();
      // One row less than fits, so a line of context stays in view: 184 px of 20 px lines give 8
      // rows. A very low box still moves by one.
      int page = std::max(1, static_cast<int>(std::floor(inner_height() / L)) - 1);
      int dir = *named == NamedKey::PageUp ? -1 : 1;
      // The view moves as far as the caret does, so away from the ends of the text the caret keeps
      // its height in the box.
      scroll_y_ += dir * page * L;
      clamp_scroll();
      move_vertically(dir * page, shift);
      return true;
    }
    case NamedKey::Home: {
      if (cmd) {
        move_to(0, shift);
        return true;
      }
      // First the line's first non-blank character, then its very start.
      size_t line = line_of(caret_);
      size_t ls = line_starts_[line];
      std::string_view l = line_text(line);
      // On a line of blanks alone the search gives npos, and the minimum turns that into the
      // line's end. In "    x" Home goes to 4, and from there to 0.
      size_t fnb = ls + std::min(l.find_first_not_of(" \t"), l.size());
      move_to(caret_ == fnb ? ls : fnb, shift);
      return true;
    }
    case NamedKey::End:
      move_to(cmd ? text_.size() : line_end(line_of(caret_)), shift);
      return true;
    case NamedKey::Backspace:
      delete_backward(cmd);
      return true;
    case NamedKey::Delete:
      delete_forward(cmd);
      return true;
    case NamedKey::Enter:
      // With a modifier, Enter stays free for a shortcut elsewhere.
      if (cmd || m.alt) return false;
      insert_text("\n");
      return true;
    case NamedKey::Tab:
      if (cmd || m.alt) return false;
      indent(shift);
      return true;
    default:
      return false;
  }
}

// ---- Pointer ----

bool CodeEditor::handle_pointer(const Event& event, EventCtx& ctx, NodeId node) {
  if (auto* mv = std::get_if<PointerMoved>(&event)) {
    // Remembered even without a drag, because the press and wheel branches below test where the
    // pointer last was.
    pointer_ = ctx.to_logical(mv->position);
    if (!drag_.dragging()) return false;
    drag_.drag_to(text_, offset_at(pointer_), anchor_, caret_);
    preferred_x_.reset();
    // Dragging past an edge moves the caret out of view, and this scrolls the text after it.
    ensure_caret_visible();
    return true;
  }
  if (auto* pi = std::get_if<PointerInput>(&event)) {
    if (pi->button != PointerButton::Primary) return false;
    if (!pi->pressed()) return drag_.release();
    if (!rect_.contains(pointer_)) return false;
    if (!focused_) {
      set_focused(true);
      ctx.request_focus(node);
    }
    bool again = drag_.press(pointer_, ctx.now);
    // A click drops an unfinished composition without inserting it.
    preedit_.clear();
    preedit_cursor_.reset();
    size_t p = offset_at(pointer_);
    if (again) {
      drag_.select_words(detail::word_at(text_, p), anchor_, caret_);
    } else {
      caret_ = p;
      // With Shift the anchor stays, so the click extends the selection.
      if (!ctx.modifiers.shift) anchor_ = p;
    }
    preferred_x_.reset();
    break_group();
    ensure_caret_visible();
    return true;
  }
  if (auto* w = std::get_if<Wheel>(&event)) {
    if (!rect_.contains(pointer_)) return false;
    // A positive delta scrolls towards the start of the text. A delta in lines counts three rows
    // per unit.
    double dy = 0;
    if (auto* px = std::get_if<PixelDelta>(&w->delta))
      dy = px->dy;
    else if (auto* ln = std::get_if<LineDelta>(&w->delta))
      dy = ln->y * 3 * line_height();
    double before = scroll_y_;
    scroll_y_ -= dy;
    clamp_scroll();
    // At the end of its travel the editor does not claim the wheel, so something around it can
    // scroll instead.
    return scroll_y_ != before;
  }
  if (auto* f = std::get_if<FocusChanged>(&event)) {
    // The release may never arrive once focus is gone, and the drag would go on with the next
    // motion.
    if (!f->focused) drag_.stop();
    return false;
  }
  return false;
}

// ---- The rest of the protocol ----

std::optional<CursorShape> CodeEditor::cursor_shape(Point pointer) const {
  if (hidden_ || !rect_.contains(pointer)) return std::nullopt;
  return CursorShape::Text;
}

std::optional<Rect> CodeEditor::ime_cursor_rect() const {
  if (!focused_ || hidden_) return std::nullopt;
  return caret_rect();
}

std::optional<AccessNode> CodeEditor::accessibility() const {
  if (hidden_) return std::nullopt;
  AccessNode n;
  n.role = Role::MultilineTextInput;
  n.value = text_;
  n.id = AccessId{id_ ? *id_ : std::string("text_input"), std::nullopt};
  n.focusable = true;
  n.focused = focused_;
  n.multiline = true;
  return n;
}

bool CodeEditor::perform_action(ActionKind kind) {
  switch (kind) {
    case ActionKind::Activate:
    case ActionKind::Focus:
      // Focus gained this way also makes the next draw scroll to the caret.
      set_focused(true);
      return true;
    case ActionKind::Blur:
      set_focused(false);
      return true;
    case ActionKind::ScrollIntoView:
      ensure_caret_visible();
      return true;
    default:
      return false;
  }
}

std::optional<EditorState> CodeEditor::get_state() const {
  char buf[96];
  // Gives text such as "caret=12;anchor=3;scroll=40.000", which set_state reads back by name, in
  // any order.
  std::snprintf(buf, sizeof buf, "caret=%zu;anchor=%zu;scroll=%.3f", caret_, anchor_, scroll_y_);
  return EditorState{buf};
}

void CodeEditor::set_state(const EditorState& state) {
  // Unknown or malformed parts are ignored: the state may come from another
  // version of the text.
  std::string_view s = state.opaque;
  std::optional<size_t> caret, anchor;
  std::optional<double> scroll;
  while (!s.empty()) {
    size_t semi = s.find(';');
    std::string_view part = s.substr(0, semi);
    // Cuts off one part per turn; after the last semicolon-free part the rest is empty and the
    // loop ends.
    s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = part.substr(0, eq), val = part.substr(eq + 1);
    const char* b = val.data();
    const char* end = val.data() + val.size();
    if (key == "caret" || key == "anchor") {
      size_t v = 0;
      auto [p, ec] = std::from_chars(b, end, v);
      // The number must fill the whole value, so "12x" is ignored rather than read as 12.
      if (ec == std::errc() && p == end) (key == "caret" ? caret : anchor) = v;
    } else if (key == "scroll") {
      double v = 0;
      auto [p, ec] = std::from_chars(b, end, v);
      if (ec == std::errc() && p == end && std::isfinite(v)) scroll = v;
    }
  }
  // The offset may lie past the end of this text or inside one of its characters, so it is limited
  // and then moved to a boundary.
  if (caret) caret_ = detail::snap_boundary(text_, std::min(*caret, text_.size()));
  if (anchor) anchor_ = detail::snap_boundary(text_, std::min(*anchor, text_.size()));
  // A caret without an anchor gives an empty selection, not one stretching from the old anchor.
  if (caret && !anchor) anchor_ = caret_;
  // The caret is not scrolled into view here, which would override the restored position.
  if (scroll) set_scroll_y(*scroll);
  preferred_x_.reset();
  break_group();
}

std::optional<TextReview> CodeEditor::text_review() const {
  return TextReview{text_, caret_};
}

void CodeEditor::reset_state(EditorResetScope scope) {
  drag_.reset();
  preedit_.clear();
  preedit_cursor_.reset();
  // A narrower scope ends just the drag and the composition. The full reset also drops selection,
  // scroll and history, but keeps the text and the caret.
  if (scope == EditorResetScope::All) {
    anchor_ = caret_;
    scroll_y_ = scroll_x_ = 0;
    reset_history();
  }
}

}  // namespace brem_ui
