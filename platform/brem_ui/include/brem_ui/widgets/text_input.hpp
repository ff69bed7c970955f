// A single-line text input: caret and selection by keys and pointer,
// clipboard, input-method pre-edit, and a password kind that draws its
// text masked, never copies it and never exposes it to accessibility.
//
// Not a Widget: its owner gives it a rect, routes events to it and paints
// it (usually inside a box the owner draws). Offsets are byte offsets into
// the UTF-8 text; positions are logical pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "brem_ui/widgets/selection_drag.hpp"

namespace brem_ui {

enum class InputKind : uint8_t { Text = 0, Password = 1 };

class TextInput {
 public:
  static TextInput local(std::string id);

  TextInput&& with_id(std::string id) &&;
  TextInput&& with_font_size(float px) &&;
  TextInput&& with_initial_value(std::string value) &&;
  // Line breaks that arrive (pasted, committed) become spaces; on by default.
  TextInput&& with_single_line(bool single_line) &&;
  // Draws every character as a bullet.
  TextInput&& with_masked(bool masked) &&;
  // Password also masks; either keeps the text off the clipboard and out of
  // the accessibility tree. Password asks the platform for a password entry.
  TextInput&& with_kind(InputKind kind) &&;

  const std::string& id() const { return id_; }
  InputKind kind() const { return kind_; }
  // A masked input is treated as a password in every respect but the kind
  // it declares to the platform: what is hidden on screen stays hidden.
  bool is_password() const { return kind_ == InputKind::Password; }
  bool is_masked() const { return masked_ || is_password(); }

  const std::string& text() const { return text_; }
  // Replaces the text; the caret goes to its end.
  void set_text(std::string_view text);
  size_t caret() const { return caret_; }
  std::pair<size_t, size_t> selection() const;
  void set_selection(size_t anchor, size_t caret);
  const std::string& preedit() const { return preedit_; }

  void set_focused(bool focused);
  bool is_focused() const { return focused_; }

  // Keys and text only while focused; pointer moves always (they drive a
  // drag); a primary press on the rect, or within 12 px of it, places the
  // caret.
  // Focusing is the owner's. Answers (and marks in ctx) whether it was used.
  bool handle_event(const Event& event, EventCtx& ctx);

  // The rect the text lives in; the owner draws any box around it.
  void apply_layout_external(Rect rect);
  Rect rect() const { return rect_; }

  void draw(Scene& scene, const Affine& transform, const TextRenderer& text, const Theme& theme,
            const PresenceCtx& presence);

  // What is drawn for the text: itself, or a bullet per character.
  std::string display_text() const;
  Rect caret_rect() const;
  std::optional<CursorShape> cursor_shape(Point pointer) const;
  std::optional<Rect> ime_cursor_rect() const;
  TextInputKind text_input_kind() const {
    return is_password() ? TextInputKind::Password : TextInputKind::SingleLine;
  }
  // A text input node; a masked one is protected and has no value.
  AccessNode accessibility() const;

 private:
  explicit TextInput(std::string id) : id_(std::move(id)) {}

  bool handle_key(const KeyEvent& key, EventCtx& ctx);
  void replace_selection(std::string_view with);
  void move_to(size_t pos, bool extend);
  size_t word_left(size_t pos) const;
  size_t word_right(size_t pos) const;
  double x_of(size_t offset) const;  // from the text's left edge, unscrolled
  size_t offset_at(double x) const;  // x from the text's left edge, unscrolled
  const TextRenderer& measurer() const;
  void keep_caret_visible();
  double size() const { return font_size_; }

  std::string id_;
  float font_size_ = 13.f;
  bool single_line_ = true;
  bool masked_ = false;
  InputKind kind_ = InputKind::Text;

  std::string text_;
  size_t caret_ = 0, anchor_ = 0;
  std::string preedit_;
  Rect rect_;
  double scroll_x_ = 0;
  bool focused_ = false;

  Point pointer_;
  SelectionDrag drag_;

  std::string family_ = "DejaVu Sans";
};

}  // namespace brem_ui
