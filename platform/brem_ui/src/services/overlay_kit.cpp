/*
 * Holds the text editing, layout and painting helpers that overlays share. LineEdit keeps its
 * caret as a byte offset into UTF-8 text: its methods repair incoming text and move by whole
 * scalars, and field_box relies on that offset to split the text at the caret. The painting
 * helpers keep no state between calls, so a caller passes the theme, rectangles and hover flag
 * each frame.
 */
#include "overlay_kit.hpp"

#include <algorithm>
#include <cmath>

#include "brem/utf8.hpp"
#include "brem_ui/render/paint.hpp"

namespace brem_ui::detail {

namespace {
// Steps back over continuation bytes (binary 10xxxxxx), so a two-byte letter ending at offset 2 is
// left in one move to offset 0. Stopping at 0 keeps the index inside the string.
size_t prev_boundary(const std::string& s, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}
size_t next_boundary(const std::string& s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}
}  // namespace

void LineEdit::set(std::string t) {
  text = brem::utf8::sanitize(t);
  // The length is read after the repair, which may have changed it, so the caret cannot land past
  // the end.
  caret = text.size();
}

void LineEdit::insert(std::string_view s) {
  std::string clean = brem::utf8::sanitize(s);
  // Each replacement is one byte for one, and bytes of multi-byte scalars are all 0x80 or above,
  // so no letter is split.
  for (char& c : clean)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  text.insert(caret, clean);
  caret += clean.size();
}

bool LineEdit::key(const KeyEvent& k, const Modifiers& mods, Clipboard* clipboard) {
  if (!k.pressed()) return false;
  if (const std::string* ch = k.key.character()) {
    if (mods.command() && (*ch == "v" || *ch == "V") && clipboard) {
      if (auto t = clipboard->get()) insert(*t);
      return true;
    }
    // Plain characters are left to the caller, which inserts them from its text events; taking
    // them here as well would type them twice.
    return false;
  }
  switch (*k.key.named_key()) {
    case NamedKey::Backspace: {
      size_t from = prev_boundary(text, caret);
      // With the command modifier everything before the caret goes, and the text after it stays.
      if (mods.command()) from = 0;
      text.erase(from, caret - from);
      caret = from;
      return true;
    }
    case NamedKey::Delete: {
      size_t to = next_boundary(text, caret);
      text.erase(caret, to - caret);
      return true;
    }
    case NamedKey::ArrowLeft:
      caret = prev_boundary(text, caret);
      return true;
    case NamedKey::ArrowRight:
      caret = next_boundary(text, caret);
      return true;
    case NamedKey::Home:
      caret = 0;
      return true;
    case NamedKey::End:
      caret = text.size();
      return true;
    default:
      return false;
  }
}

Rect snap(const Rect& r) {
  return {std::round(r.x0), std::round(r.y0), std::round(r.x1), std::round(r.y1)};
}

void shade(Scene& scene, const Affine& t, Size window, const Theme& theme) {
  // Lighter than a dialog's scrim: the window stays readable behind.
  Color c = theme.colors.scrim;
  c.a *= 0.6f;
  scene.fill(FillRule::NonZero, t, c, Rect{0, 0, window.width, window.height});
}

CardPlace card_place(Size window, double max_width, double min_width, double top) {
  CardPlace p;
  // With limits 480 and 240, a window 400 wide gives a card of 368 at x 16. At 200 wide the
  // minimum wins, and x0 becomes -20, so the card overhangs both sides equally.
  p.width = std::min(max_width, std::max(min_width, window.width - 32));
  p.x0 = std::round((window.width - p.width) / 2);
  p.y0 = std::round(std::max(16.0, top));
  return p;
}

void modal_card(Scene& scene, const Affine& t, Size window, const Theme& theme, const Rect& r) {
  shade(scene, t, window, theme);
  chrome::shell::floating_card(scene, t, r, theme, 12);
}

void text_at(Scene& scene, TextRenderer& text, const Affine& t, std::string_view s, Color color,
             Point p, double size, std::optional<double> max_width) {
  text.draw_text(scene, s, color, t.pre_translate(p.x, p.y), size, max_width);
}

void button(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme, const Rect& r,
            std::string_view label, ButtonLook look, bool hovered) {
  const Colors& c = theme.colors;
  Color fill = c.control_fill, ink = c.ink;
  if (look == ButtonLook::Primary) {
    fill = hovered ? c.accent_hover : c.accent;
    // The ink is picked for the fill in use, hover shade included, so it has to come after the
    // fill is chosen.
    ink = c.on_surface(fill).first;
  } else if (look == ButtonLook::Danger) {
    fill = hovered ? paint::lerp(c.error, tokens::colors::BLACK, 0.12f) : c.error;
    ink = c.on_surface(fill).first;
  } else if (hovered) {
    fill = paint::lerp(c.control_fill, c.tint, 0.06f);
  }
  surface::card(scene, t, r, fill, 6);
  Size m = text.measure(label, 12.5);
  text_at(scene, text, t, label, ink,
          {std::round(r.x0 + (r.width() - m.width) / 2),
           std::round(r.y0 + (r.height() - m.height) / 2)},
          12.5, r.width() - 12);
}

void field_box(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme, const Rect& r,
               const LineEdit& edit, std::string_view placeholder, double size) {
  const Colors& c = theme.colors;
  scene.fill(FillRule::NonZero, t, c.ground, RoundedRect{r, 6});
  scene.stroke(Stroke{1.5}, t, c.focus_ring, surface::edge_outline(r.inset(-0.25, -0.25), 6.25));
  double pad = 10;
  double avail = r.width() - 2 * pad;
  Size line = text.measure("Ag", size);
  double ty = std::round(r.y0 + (r.height() - line.height) / 2);
  if (edit.text.empty()) {
    if (!placeholder.empty())
      text_at(scene, text, t, placeholder, c.ink_muted, {r.x0 + pad, ty}, size, avail);
    scene.fill(FillRule::NonZero, t, c.caret,
               Rect{r.x0 + pad, ty + 1, r.x0 + pad + 1.5, ty + line.height - 1});
    return;
  }
  // Keep the caret in view: when the text before it is wider than the box,
  // draw from where it still fits.
  std::string_view before(edit.text.data(), edit.caret);
  double caret_x = text.measure(before, size).width;
  // For a box 200 wide, avail is 180. A caret at 230 gives a shift of 52, which puts it at 188
  // from the box's left edge, 2 short of the text area's end. A caret at 100 gives no shift.
  double shift = std::max(0.0, caret_x - avail + 2);
  // The shifted text is drawn without a width limit, so this layer clips what runs out of the box.
  // It is 2 wider than the text area on each side and must be popped after the caret is drawn.
  scene.push_layer(BlendMode::Normal, 1.f, t, r.inset(pad - 2, 1));
  text_at(scene, text, t, edit.text, c.ink, {r.x0 + pad - shift, ty}, size);
  double cx = std::round(r.x0 + pad + caret_x - shift);
  scene.fill(FillRule::NonZero, t, c.caret, Rect{cx, ty + 1, cx + 1.5, ty + line.height - 1});
  scene.pop_layer();
}

// Fills lines greedily, measuring the whole candidate line each time a word is added. Runs of
// spaces collapse to one, a line break always ends the line, and empty text still yields one empty
// line, so callers can count on at least one. A max_lines of 0 means no limit.
std::vector<std::string> wrap(const TextRenderer& text, std::string_view s, double size,
                              double width, size_t max_lines) {
  std::string clean = brem::utf8::sanitize(s);
  std::vector<std::string> lines;
  std::string cur;
  size_t pos = 0;
  while (pos <= clean.size()) {
    size_t end = clean.find_first_of(" \n", pos);
    if (end == std::string::npos) end = clean.size();
    std::string word = clean.substr(pos, end - pos);
    if (!word.empty()) {
      std::string candidate = cur.empty() ? word : cur + " " + word;
      // A word too wide by itself still starts a line, since an empty line accepts anything; the
      // last loop elides it.
      if (!cur.empty() && text.measure(candidate, size).width > width) {
        lines.push_back(std::move(cur));
        cur = std::move(word);
      } else {
        cur = std::move(candidate);
      }
    }
    if (end < clean.size() && clean[end] == '\n') {
      lines.push_back(std::move(cur));
      cur.clear();
    }
    pos = end + 1;
  }
  if (!cur.empty() || lines.empty()) lines.push_back(std::move(cur));
  if (max_lines > 0 && lines.size() > max_lines) {
    // The surplus is joined to the last kept line rather than dropped, so that line is normally
    // too wide and the elision below marks the cut. With a limit of 1, a short "a\nb" becomes "a
    // b" and may fit whole.
    for (size_t i = max_lines; i < lines.size(); ++i) lines[max_lines - 1] += " " + lines[i];
    lines.resize(max_lines);
  }
  for (auto& l : lines)
    if (text.measure(l, size).width > width) l = text.elide_to_width(l, size, width);
  return lines;
}

}  // namespace brem_ui::detail
