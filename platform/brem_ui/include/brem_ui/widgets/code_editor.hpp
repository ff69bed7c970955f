// A multi-line code editor: SQL highlighting, caret and selection by keys
// and pointer, clipboard, undo and redo, indentation, vertical scrolling
// that follows the caret, input-method pre-edit, and a binding to a text
// object of the shared document that it reads with pull() and writes on
// every edit.
//
// Not a Widget itself: the widget that owns it lays it out, routes events
// to it and paints it embedded in its own painting. Offsets are byte
// offsets into the UTF-8 text; positions are logical pixels.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "brem_ui/widgets/selection_drag.hpp"

#include "docstore/document.hpp"

namespace brem_ui {

// Language values are stable: programs pass them as numbers.
enum class Language : uint8_t { Plain = 0, Sql = 3 };

namespace code {

enum class TokenKind : uint8_t {
  Plain,  // identifiers, operators, punctuation
  Keyword,
  String,      // '…' with '' inside
  QuotedName,  // "…" or `…`, the quote doubled inside
  Number,
  Comment,  // -- to the end of the line, /* … */
};

// What is still open at the end of a line.
enum class LexState : uint8_t { Normal, BlockComment, SingleQuote, DoubleQuote, Backtick };

struct Token {
  size_t start = 0, end = 0;  // bytes within the line
  TokenKind kind = TokenKind::Plain;
  bool operator==(const Token&) const = default;
};

// Tokens of one line (without its line feed), white space left out;
// `state` is what the previous line left open and becomes what this one
// leaves open.
std::vector<Token> lex_line(Language language, std::string_view line, LexState& state);

// A place in a line where lexing can stop and carry on later: what is open
// there.
struct LexPoint {
  size_t at = 0;  // bytes into the line
  LexState state = LexState::Normal;
  bool line_comment = false;  // inside a "--" comment, which runs to the line's end
  bool long_word = false;     // inside an identifier too long to be a keyword
  // Whether lexing goes on from both alike (their places aside).
  bool same_state(const LexPoint& o) const {
    return state == o.state && line_comment == o.line_comment && long_word == o.long_word;
  }
};

// Lexes `line` from `from` (the line's start with the state the previous
// line left open, or a point an earlier call answered) up to the first point
// at or after `until` where it can stop, the line's end at the latest, and
// answers that point; tokens found on the way are appended to `out` when
// given. Lexing a line in spans finds the tokens lexing it whole finds, except
// that neighbours of one kind are not joined across a stop. Long strings,
// comments and identifiers can stop inside, so no span has to run far past
// `until`.
LexPoint lex_span(Language language, std::string_view line, LexPoint from, size_t until,
                  std::vector<Token>* out);

bool is_sql_keyword(std::string_view word);

}  // namespace code

namespace detail {
class ColumnWidths;
class LineMarkCache;
class LineMarks;
struct LineWalk;
// A place in a line with what a walk along it knows there.
struct LinePoint {
  size_t at = 0;   // bytes into the line
  size_t col = 0;  // columns before it (a character is one, a tab reaches its stop)
  double x = 0;    // width of the line before it
  code::LexPoint lex;
};
// What the editor measured along its lines, kept to be reused (a box for
// types defined with the editor's sources).
class CodeEditorCaches {
 public:
  CodeEditorCaches();
  ~CodeEditorCaches();
  CodeEditorCaches(const CodeEditorCaches&);
  CodeEditorCaches& operator=(const CodeEditorCaches&);
  CodeEditorCaches(CodeEditorCaches&&) noexcept;
  CodeEditorCaches& operator=(CodeEditorCaches&&) noexcept;
  ColumnWidths& widths() const;
  LineMarkCache& marks() const;

 private:
  struct Impl;
  mutable std::unique_ptr<Impl> impl_;  // made again when moved from
  Impl& impl() const;
};
}  // namespace detail

class CodeEditor {
 public:
  static CodeEditor local();

  CodeEditor&& with_language(Language language) &&;
  CodeEditor&& with_font_size(float px) &&;
  // Columns one Tab indents by (2 to 8; 4 unless set).
  CodeEditor&& with_indent_width(uint8_t columns) &&;
  CodeEditor&& with_id(std::string id) &&;

  const std::optional<std::string>& id() const { return id_; }
  Language language() const { return language_; }
  std::optional<float> font_size() const { return font_size_; }

  // ---- Focus ----
  void set_focused(bool focused);
  bool is_focused() const { return focused_; }
  bool is_focusable() const { return true; }
  // Raised when the editor gains focus, lowered by the next event it handles
  // or the next painting (which first scrolls the caret into view).
  bool just_focused() const { return just_focused_; }
  // Ends a pointer gesture, drops the pre-edit and collapses the selection
  // onto the caret.
  void clear_transient_selection();

  // ---- The document binding ----
  // Binds to a text object; binding the same object again changes nothing,
  // another one is read at the next pull().
  void bind_text(const docstore::ObjId& text);
  const std::optional<docstore::ObjId>& bound_text() const { return bound_; }
  void unbind();
  // Adopts the bound text when the document's differs from the editor's,
  // keeping the caret where it was relative to the text around it. Never
  // writes. An edit history that no longer matches the text is dropped.
  void pull(const docstore::Document& document);
  // Whether the text changed by editing since the last call; clears the mark.
  bool take_dirty();
  // Edits not yet in a bound text object (made while unbound, or a write
  // that failed).
  bool needs_commit() const { return unwritten_; }

  // ---- Text, caret, selection ----
  const std::string& text() const { return text_; }
  size_t caret() const { return caret_; }
  // [start, end); empty when nothing is selected.
  std::pair<size_t, size_t> selection() const;
  void set_selection(size_t anchor, size_t caret);
  size_t line_count() const { return line_starts_.size(); }
  const std::string& preedit() const { return preedit_; }
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

  // ---- Geometry ----
  void set_rect(Rect rect);
  Rect rect() const { return rect_; }
  // The measured line height once the editor has measured its font (at
  // layout or painting); before that the font size × 1.25, or 20 without one.
  double line_height() const;
  // Height of the whole text with `line_height` per line, padding included.
  // `available` (the height the owner could give) does not change it.
  double content_height(double line_height, double available) const;
  double scroll_y() const { return scroll_y_; }
  void set_scroll_y(double y);
  // Registers `owner` (whose measure() should call this one's) with a leaf
  // that fills the parent's width and takes its height from the text.
  NodeId build_layout(LayoutTree& tree, Widget* owner = nullptr);
  Size measure(KnownDimensions known, AvailableSpace width, AvailableSpace height) const;

  // ---- Input and painting ----
  // Keys and text only while focused; a primary press inside the rect
  // focuses the editor and reports `node` as the new focus. Edits are
  // written into the bound text of ctx.document. Answers (and marks in ctx)
  // whether it used the event.
  bool handle_event(const Event& event, EventCtx& ctx, NodeId node);
  void draw_embedded(Scene& scene, const Affine& transform, const TextRenderer& text,
                     const Theme& theme);

  std::optional<CursorShape> cursor_shape(Point pointer) const;
  std::optional<Rect> ime_cursor_rect() const;
  std::optional<TextInputKind> text_input_kind() const { return TextInputKind::MultiLine; }
  std::optional<AccessNode> accessibility() const;
  // Focus, Blur and ScrollIntoView.
  bool perform_action(ActionKind kind);
  bool captures_input() const { return drag_.dragging(); }
  void set_hidden(bool hidden) { hidden_ = hidden; }
  bool is_hidden() const { return hidden_; }

  // Caret, selection and scroll as opaque text, and back.
  std::optional<EditorState> get_state() const;
  void set_state(const EditorState& state);
  std::optional<TextReview> text_review() const;
  // Transient: the pointer gesture and the pre-edit. All: also the
  // selection, the scroll position and the edit history.
  void reset_state(EditorResetScope scope);

  // Caret rectangle in logical pixels (for tests and input methods).
  Rect caret_rect() const;
  // The offset under a point (logical pixels).
  size_t offset_at(Point p) const;

 private:
  CodeEditor() = default;

  struct Edit {
    size_t pos = 0;
    std::string removed, inserted;
    size_t caret_before = 0, anchor_before = 0, caret_after = 0, anchor_after = 0;
  };
  enum class Group : uint8_t { None, Typing, Backspace, Delete };
  // A change of the text to write into the bound text object.
  struct Write {
    size_t at = 0, removed = 0;
    std::string inserted;
  };

  // Editing.
  // Replaces [from, to) with `with`; the caret lands after the insertion
  // unless `after` gives (anchor, caret).
  void replace(size_t from, size_t to, std::string_view with, Group group,
               std::optional<std::pair<size_t, size_t>> after = std::nullopt);
  // Replaces bytes [from, to) of the text and keeps the line starts, the
  // highlighting states and the long lines' marks in step; the caret is the
  // caller's.
  void splice(size_t from, size_t to, std::string_view with);
  void adopt(std::string_view text);
  // Takes up another writer's splices; false when they do not fit the text.
  bool take_splices(const std::vector<docstore::TextSplice>& splices);
  void apply_edit(const Edit& e, bool forward);
  void undo();
  void redo();
  void insert_text(std::string_view text);
  void delete_backward(bool word);
  void delete_forward(bool word);
  void indent(bool outdent);
  void write_through(EventCtx& ctx, bool in_step);
  void break_group() { group_ = Group::None; }
  void reset_history();

  // Caret.
  void move_to(size_t pos, bool extend);
  void move_vertically(int lines, bool extend);
  void ensure_caret_visible();
  void clamp_scroll();

  // Lines.
  size_t line_of(size_t offset) const;
  std::string_view line_text(size_t line) const;
  size_t line_end(size_t line) const;

  // Metrics.
  double draw_size() const;
  const TextRenderer& mono() const;
  void measure_font() const;
  void font_changed();
  const detail::ColumnWidths& widths() const;
  // The marks along a long line; none for a short one, which is walked
  // from its start.
  detail::LineMarks* long_line_marks(size_t line) const;
  // The nearest place at or before x in `line` from which a walk along it
  // (and lexing it) can start.
  detail::LinePoint point_before_x(size_t line, double x) const;
  // A walk along `line` up to `offset`.
  detail::LineWalk walk_to(size_t line, size_t offset) const;
  double x_in_line(size_t line, size_t offset) const;
  size_t col_in_line(size_t line, size_t offset) const;
  size_t offset_in_line(size_t line, double x) const;
  double inner_height() const;
  double inner_width() const;
  Point text_origin() const;

  bool handle_key(const KeyEvent& key, EventCtx& ctx);
  bool handle_pointer(const Event& event, EventCtx& ctx, NodeId node);

  // Highlighting.
  code::LexState state_at_line(size_t line) const;
  code::LexState state_after_line(size_t line) const;

  std::optional<std::string> id_;
  Language language_ = Language::Plain;
  std::optional<float> font_size_;
  uint8_t indent_width_ = 4;

  std::string text_;
  std::vector<size_t> line_starts_{0};
  size_t caret_ = 0, anchor_ = 0;
  std::optional<double> preferred_x_;

  Rect rect_;
  double scroll_y_ = 0, scroll_x_ = 0;
  bool focused_ = false, just_focused_ = false, hidden_ = false;
  bool dirty_ = false, unwritten_ = false;

  std::optional<docstore::ObjId> bound_;
  bool pulled_ = false;        // the bound text was read since binding
  docstore::Stamp seen_;       // the document at that read or our last write
  std::vector<Write> writes_;  // this event's edits, to write through

  std::deque<Edit> undo_;
  std::vector<Edit> redo_;
  Group group_ = Group::None;

  // Pointer gestures.
  Point pointer_;
  SelectionDrag drag_;

  std::string preedit_;
  std::optional<size_t> preedit_cursor_;  // bytes into preedit_

  // Font metrics, measured lazily with the monospace family.
  std::string mono_family_ = "DejaVu Sans Mono";
  mutable std::optional<double> measured_line_height_;
  mutable double advance_ = 0;       // width of one ASCII column
  mutable double glyph_height_ = 0;  // logical height of a line of text

  // Lexer states at the start of each line; valid for the first lex_valid_.
  mutable std::vector<code::LexState> line_states_;
  mutable size_t lex_valid_ = 0;
  // After edits inside one line only: the states after it were valid up to
  // `valid` before and are again once that line ends in its old state.
  struct LexRecheck {
    size_t line = 0, valid = 0;
  };
  mutable std::optional<LexRecheck> lex_recheck_;

  detail::CodeEditorCaches caches_;
};

}  // namespace brem_ui
