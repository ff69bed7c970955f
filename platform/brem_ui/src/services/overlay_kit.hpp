// What the toolkit's own overlays (the command palette, the save prompt)
// share: a one-line text field's editing, the place of their card, and the
// painting of their shade, cards, buttons and wrapped texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui::detail {

// A single line of text with a caret (a byte offset on a scalar boundary).
struct LineEdit {
  std::string text;
  size_t caret = 0;

  void set(std::string t);
  void insert(std::string_view s);  // line breaks become spaces
  // Named keys that edit or move (Backspace, Delete, arrows, Home, End) and
  // Control+V; answers whether the key was one of them.
  bool key(const KeyEvent& key, const Modifiers& mods, Clipboard* clipboard);
};

// Rounded to whole pixels, so edges and hairlines stay crisp.
Rect snap(const Rect& r);

// The shade over the window behind a modal overlay.
void shade(Scene& scene, const Affine& transform, Size window, const Theme& theme);

// Where a modal card stands: centred across the window, `max_width` wide at
// most and 16 px inside its edges, yet never narrower than `min_width`; its
// top at `top`, in whole pixels, at least 16 px down.
struct CardPlace {
  double x0 = 0, y0 = 0, width = 0;
  Rect rect(double height) const { return {x0, y0, x0 + width, y0 + height}; }
};
CardPlace card_place(Size window, double max_width, double min_width, double top);

// The shade over the window, then the floating card at `rect` on it.
void modal_card(Scene& scene, const Affine& transform, Size window, const Theme& theme,
                const Rect& rect);

enum class ButtonLook : uint8_t { Secondary, Primary, Danger };
void button(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
            const Rect& rect, std::string_view label, ButtonLook look, bool hovered);

// A one-line input box with its text (or placeholder), caret and focus ring.
void field_box(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
               const Rect& rect, const LineEdit& edit, std::string_view placeholder, double size);

void text_at(Scene& scene, TextRenderer& text, const Affine& transform, std::string_view s,
             Color color, Point top_left, double size, std::optional<double> max_width = {});

// `s` broken at spaces into lines no wider than `width`; a last line that
// would exceed `max_lines` is elided.
std::vector<std::string> wrap(const TextRenderer& text, std::string_view s, double size,
                              double width, size_t max_lines);

}  // namespace brem_ui::detail
