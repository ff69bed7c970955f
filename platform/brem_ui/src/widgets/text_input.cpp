/*
 * Edits and paints a text field whose caret and anchor are byte offsets into one UTF-8 string; the
 * selection is the span between them. Events change that state through replace_selection(),
 * move_to() and the drag helper, which turns pointer moves into selection changes. Hit tests and
 * caret positions both rest on x_of(), which measures the text as it is drawn, bullets included
 * when masked. Changes to text, caret or rect are followed by keep_caret_visible(), which adjusts
 * the horizontal scroll. Focus comes from the owner through set_focused(), and keys and text are
 * ignored without it.
 */
#include "brem_ui/widgets/text_input.hpp"

#include <algorithm>
#include <cmath>

#include "brem/utf8.hpp"
#include "shared_text.hpp"
#include "text_edit.hpp"

namespace brem_ui {

namespace {

constexpr const char* kBullet = "\u2022";
constexpr double kReach = 12;

// Expects `c` to be a lower-case ASCII letter; the arithmetic gives its capital, so 'v' also
// matches "V" when Shift or Caps Lock is on.
bool lower_is(const std::string& ch, char c) {
  return ch.size() == 1 && (ch[0] == c || ch[0] == c - 'a' + 'A');
}

}  // namespace

TextInput TextInput::local(std::string id) {
  return TextInput(std::move(id));
}

TextInput&& TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

TextInput&& TextInput::with_font_size(float px) && {
  // Zero, negative and non-finite sizes are ignored and the earlier size stays.
  if (px > 0 && std::isfinite(px)) font_size_ = px;
  return std::move(*this);
}

TextInput&& TextInput::with_initial_value(std::string value) && {
  // The value is cleaned under the single-line setting in force at this moment, so
  // with_single_line() belongs before this call in a chain.
  set_text(value);
  return std::move(*this);
}

TextInput&& TextInput::with_single_line(bool single_line) && {
  single_line_ = single_line;
  return std::move(*this);
}

TextInput&& TextInput::with_masked(bool masked) && {
  masked_ = masked;
  return std::move(*this);
}

TextInput&& TextInput::with_kind(InputKind kind) && {
  kind_ = kind;
  return std::move(*this);
}

void TextInput::set_text(std::string_view text) {
  text_ = detail::clean_insert(text, single_line_);
  caret_ = anchor_ = text_.size();
  preedit_.clear();
  scroll_x_ = 0;
  keep_caret_visible();
}

std::pair<size_t, size_t> TextInput::selection() const {
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

void TextInput::set_selection(size_t anchor, size_t caret) {
  // Offsets from the caller may fall inside a character or past the end; both are snapped, because
  // the editing code cuts the string at these bytes. The anchor may lie after the caret.
  anchor_ = detail::snap_boundary(text_, anchor);
  caret_ = detail::snap_boundary(text_, caret);
  keep_caret_visible();
}

void TextInput::set_focused(bool focused) {
  if (!focused && focused_) {
    // Without focus there is no drag to continue and no composition to finish, so both are dropped
    // and the selection collapses onto the caret.
    drag_.stop();
    preedit_.clear();
    anchor_ = caret_;
  }
  focused_ = focused;
}

void TextInput::apply_layout_external(Rect rect) {
  rect_ = rect;
  keep_caret_visible();
}

// ---- Measuring ----
// Masked text is measured as drawn, so a password's word shapes never reach
// the pointer or caret arithmetic.

const TextRenderer& TextInput::measurer() const {
  return detail::shared_text(family_);
}

std::string TextInput::display_text() const {
  if (!is_masked()) return text_;
  std::string out;
  size_t n = detail::char_count(text_);
  // The bullet takes three bytes in UTF-8.
  out.reserve(n * 3);
  for (size_t i = 0; i < n; ++i) out += kBullet;
  return out;
}

// Measures the whole prefix in one go rather than adding up single characters, so spacing between
// glyphs counts as it does in the drawn text.
double TextInput::x_of(size_t offset) const {
  offset = std::min(offset, text_.size());
  if (offset == 0) return 0;
  if (is_masked()) {
    size_t n = detail::char_count(std::string_view(text_).substr(0, offset));
    std::string bullets;
    for (size_t i = 0; i < n; ++i) bullets += kBullet;
    return measurer().measure(bullets, size()).width;
  }
  return measurer().measure(std::string_view(text_).substr(0, offset), size()).width;
}

// Finds the character boundary nearest to `x`, measured from the start of the unscrolled text. It
// searches the boundaries by halves, as each x_of() call measures a prefix. With boundaries at 0,
// 10 and 18, x = 13 narrows to 10 and 18 and picks 10, being 3 away against 5; a tie goes left.
size_t TextInput::offset_at(double x) const {
  if (x <= 0 || text_.empty()) return 0;
  std::vector<size_t> bounds;
  for (size_t p = 0; p < text_.size(); p = detail::next_boundary(text_, p)) bounds.push_back(p);
  bounds.push_back(text_.size());
  size_t lo = 0, hi = bounds.size() - 1;
  if (x >= x_of(bounds[hi])) return text_.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (x_of(bounds[mid]) <= x)
      lo = mid;
    else
      hi = mid;
  }
  double a = x_of(bounds[lo]), b = x_of(bounds[hi]);
  return x - a <= b - x ? bounds[lo] : bounds[hi];
}

size_t TextInput::word_left(size_t pos) const {
  // Word motion in a password would reveal where its words end.
  if (is_masked()) return 0;
  return detail::word_left(text_, pos);
}

size_t TextInput::word_right(size_t pos) const {
  if (is_masked()) return text_.size();
  return detail::word_right(text_, pos);
}

// Scrolls just far enough to bring the caret inside the rect, with one unit left for the caret's
// own width. In a rect 100 wide, a caret at 150 at the end of the text moves the scroll from 0 to
// 51. Before layout the width is 0 and the scroll stays at 0.
void TextInput::keep_caret_visible() {
  double w = rect_.width();
  if (w <= 0) {
    scroll_x_ = 0;
    return;
  }
  double x = x_of(caret_);
  double total = x_of(text_.size());
  if (x < scroll_x_)
    scroll_x_ = x;
  else if (x > scroll_x_ + w - 1)
    scroll_x_ = x - w + 1;
  // Never scroll further than the text needs.
  scroll_x_ = std::clamp(scroll_x_, 0.0, std::max(0.0, total - w + 1));
}

// ---- Editing ----

void TextInput::replace_selection(std::string_view with) {
  // `with` goes in as it is, so callers pass text through clean_insert() first. An empty selection
  // makes this a plain insert, and an empty `with` a deletion.
  auto [s, e] = selection();
  text_.replace(s, e - s, with);
  caret_ = anchor_ = s + with.size();
  keep_caret_visible();
}

void TextInput::move_to(size_t pos, bool extend) {
  // `pos` must already be a character boundary; only the upper end is limited here. With `extend`
  // the anchor stays put, which grows or shrinks the selection.
  caret_ = std::min(pos, text_.size());
  if (!extend) anchor_ = caret_;
  keep_caret_visible();
}

// Returns true when the field claims the key, even if nothing changes, such as Backspace at the
// start. False leaves the key to the owner.
bool TextInput::handle_key(const KeyEvent& key, EventCtx& ctx) {
  const Modifiers& m = ctx.modifiers;
  bool cmd = m.command();
  bool shift = m.shift;
  auto [s, e] = selection();
  if (const std::string* ch = key.key.character()) {
    if (m.alt) return false;
    if (!cmd) return true;  // its text follows as a TextEvent
    if (lower_is(*ch, 'a')) {
      anchor_ = 0;
      move_to(text_.size(), true);
      return true;
    }
    if (lower_is(*ch, 'c') || lower_is(*ch, 'x')) {
      // A password never leaves the field, not even by a cut.
      if (is_masked() || s == e) return true;
      ctx.clipboard.set(text_.substr(s, e - s));
      if (lower_is(*ch, 'x')) replace_selection("");
      return true;
    }
    if (lower_is(*ch, 'v')) {
      if (auto clip = ctx.clipboard.get())
        replace_selection(detail::clean_insert(*clip, single_line_));
      return true;
    }
    return false;
  }
  auto named = key.key.named_key();
  if (!named) return false;
  switch (*named) {
    case NamedKey::ArrowLeft:
      // Without Shift, an arrow first collapses a selection to its edge on that side and moves no
      // further.
      if (s != e && !shift)
        move_to(s, false);
      else
        move_to(cmd ? word_left(caret_) : detail::prev_boundary(text_, caret_), shift);
      return true;
    case NamedKey::ArrowRight:
      if (s != e && !shift)
        move_to(e, false);
      else
        move_to(cmd ? word_right(caret_) : detail::next_boundary(text_, caret_), shift);
      return true;
    case NamedKey::Home:
      move_to(0, shift);
      return true;
    case NamedKey::End:
      move_to(text_.size(), shift);
      return true;
    case NamedKey::Backspace:
      if (s == e) {
        if (caret_ == 0) return true;
        // With nothing selected, the anchor moves back to select what is to go, and
        // replace_selection() then removes it. In a masked field word_left() answers 0, so the
        // command form deletes everything before the caret.
        anchor_ = cmd ? word_left(caret_) : detail::prev_boundary(text_, caret_);
      }
      replace_selection("");
      return true;
    case NamedKey::Delete:
      if (s == e) {
        if (caret_ >= text_.size()) return true;
        anchor_ = cmd ? word_right(caret_) : detail::next_boundary(text_, caret_);
      }
      replace_selection("");
      return true;
    default:
      // Enter, Tab, Escape and the rest belong to the owner.
      return false;
  }
}

bool TextInput::handle_event(const Event& event, EventCtx& ctx) {
  bool used = false;
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    if (focused_ && k->pressed()) used = handle_key(*k, ctx);
  } else if (auto* t = std::get_if<TextEvent>(&event)) {
    if (focused_) {
      std::string clean = detail::clean_insert(t->text, single_line_);
      // Text that consists only of dropped control characters must not delete the selection.
      if (!clean.empty()) replace_selection(clean);
      preedit_.clear();
      used = true;
    }
  } else if (auto* pe = std::get_if<PreeditEvent>(&event)) {
    if (focused_) {
      // The composition is kept apart from text_ until a TextEvent delivers the result; it is
      // always made a single line because it is drawn within one.
      preedit_ = detail::clean_insert(pe->text, true);
      used = true;
    }
  } else if (auto* mv = std::get_if<PointerMoved>(&event)) {
    // Remembered even when no drag is on, because the press handling below takes its position from
    // here.
    pointer_ = ctx.to_logical(mv->position);
    if (drag_.dragging()) {
      // Turns a window position into a text position: the rect's left edge comes off and the
      // scrolled part is added back.
      size_t p = offset_at(pointer_.x - rect_.x0 + scroll_x_);
      drag_.drag_to(text_, p, anchor_, caret_);
      keep_caret_visible();
      used = true;
    }
  } else if (auto* pi = std::get_if<PointerInput>(&event)) {
    if (pi->button == PointerButton::Primary) {
      // The box an owner draws around the text reaches a little past the
      // rect; a press on its padding lands on the nearest end.
      if (pi->pressed() && rect_.inset(-kReach, -kReach).contains(pointer_)) {
        size_t p = offset_at(pointer_.x - rect_.x0 + scroll_x_);
        bool again = drag_.press(pointer_, ctx.now);
        preedit_.clear();
        if (again) {
          // A password's double-click selects all of it: words stay hidden.
          drag_.select_words(
              is_masked() ? std::make_pair(size_t{0}, text_.size()) : detail::word_at(text_, p),
              anchor_, caret_);
          keep_caret_visible();
        } else {
          // Shift keeps the old anchor, so the press extends the selection to this point.
          move_to(p, ctx.modifiers.shift);
        }
        used = true;
      } else if (!pi->pressed() && drag_.release()) {
        used = true;
      }
    }
  } else if (auto* f = std::get_if<FocusChanged>(&event)) {
    // Only the drag ends here; focused_ changes through set_focused().
    if (!f->focused) drag_.stop();
  }
  if (used) ctx.consume();
  return used;
}

// ---- Painting ----

void TextInput::draw(Scene& scene, const Affine& transform, const TextRenderer& text,
                     const Theme& theme, const PresenceCtx& /*presence*/) {
  if (rect_.is_empty()) return;
  // Measuring follows the family used for painting, so hit tests and caret positions match the
  // glyphs on screen. The scroll is worked out afterwards, as the widths may have changed.
  if (text.family() != family_) family_ = text.family();
  keep_caret_visible();
  const Colors& c = theme.colors;
  std::string shown = display_text();
  // A fixed sample gives the line height, so the text does not shift up or down with its content
  // and an empty field still has a caret height.
  Size ag = text.measure("Ag", size());
  double top = std::round(rect_.y0 + (rect_.height() - ag.height) / 2);
  double x0 = rect_.x0 - scroll_x_;
  // Clip to the rect, but tall enough for every glyph.
  Rect clip{rect_.x0 - 1, std::min(rect_.y0, top - 2), rect_.x1 + 1,
            std::max(rect_.y1, top + ag.height + 2)};
  // Paired with the pop_layer() at the end; the early return for an empty rect comes before it.
  scene.push_layer(BlendMode::Normal, 1.0f, transform, clip);
  auto [s, e] = selection();
  if (s != e) {
    Color sel = c.selection;
    if (!focused_) sel.a *= 0.55f;
    scene.fill(FillRule::NonZero, transform, sel,
               Rect{x0 + x_of(s), top - 1, x0 + x_of(e), top + ag.height + 1});
  }
  bool composing = focused_ && !preedit_.empty();
  if (!composing) {
    if (!shown.empty())
      text.draw_text(scene, shown, c.ink, transform.pre_translate(x0, top), size());
  } else {
    // The pre-edit shows at the caret, underlined, splitting the text.
    std::string before = is_masked() ? std::string() : text_.substr(0, caret_);
    std::string after = is_masked() ? std::string() : text_.substr(caret_);
    if (is_masked()) {
      size_t nb = detail::char_count(std::string_view(text_).substr(0, caret_));
      size_t na = detail::char_count(std::string_view(text_).substr(caret_));
      for (size_t i = 0; i < nb; ++i) before += kBullet;
      for (size_t i = 0; i < na; ++i) after += kBullet;
    }
    // The composition starts at the caret's place, and the text after it is drawn further right by
    // its width, `pw`. text_ itself is untouched.
    double xc = x0 + x_of(caret_);
    std::string pre = is_masked() ? std::string() : preedit_;
    if (is_masked())
      for (size_t i = 0, n = detail::char_count(preedit_); i < n; ++i) pre += kBullet;
    double pw = text.measure(pre, size()).width;
    if (!before.empty())
      text.draw_text(scene, before, c.ink, transform.pre_translate(x0, top), size());
    text.draw_text(scene, pre, c.ink, transform.pre_translate(xc, top), size());
    scene.fill(FillRule::NonZero, transform, c.ink,
               Rect{xc, std::round(top + ag.height) - 1, xc + pw, std::round(top + ag.height)});
    if (!after.empty())
      text.draw_text(scene, after, c.ink, transform.pre_translate(xc + pw, top), size());
  }
  if (focused_) {
    double x = std::round(x0 + x_of(caret_));
    scene.fill(FillRule::NonZero, transform, c.caret, Rect{x, top - 1, x + 1, top + ag.height + 1});
  }
  scene.pop_layer();
}

Rect TextInput::caret_rect() const {
  double x = rect_.x0 - scroll_x_ + x_of(caret_);
  return {x, rect_.y0, x + 1, rect_.y1};
}

std::optional<CursorShape> TextInput::cursor_shape(Point pointer) const {
  // The reach applies to the left and right only, while a press is also accepted above and below
  // the rect.
  if (!rect_.inset(-kReach, 0).contains(pointer)) return std::nullopt;
  return CursorShape::Text;
}

std::optional<Rect> TextInput::ime_cursor_rect() const {
  if (!focused_) return std::nullopt;
  return caret_rect();
}

AccessNode TextInput::accessibility() const {
  AccessNode n;
  n.role = Role::TextInput;
  n.id = AccessId{id_, std::nullopt};
  n.focusable = true;
  n.focused = focused_;
  // A masked field is flagged as protected and its value is left out, so assistive tools are not
  // handed the password.
  if (is_masked())
    n.is_protected = true;
  else
    n.value = text_;
  return n;
}

}  // namespace brem_ui
