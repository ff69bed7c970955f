// Input events as widgets receive them, keyboard modifiers, pointer cursor
// shapes and the kinds of text input a focused widget asks the platform for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "brem_ui/render/geometry.hpp"

namespace brem_ui {

enum class ElementState : uint8_t { Pressed, Released };

enum class NamedKey : uint8_t {
  Enter,
  Tab,
  Space,
  Backspace,
  Delete,
  Escape,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  ContextMenu,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Other,
};

// "Enter", "ArrowDown", … ; parse accepts exactly these names.
std::string_view key_name(NamedKey key);
std::optional<NamedKey> parse_key_name(std::string_view name);

// A named key, or the character a key produces with Shift applied ("n", "N",
// " "). Character keys keep their character while Control or Super is held,
// so shortcuts can test it.
struct Key {
  std::variant<NamedKey, std::string> v;

  static Key named(NamedKey k) { return Key{k}; }
  static Key character(std::string c) { return Key{std::move(c)}; }
  bool is(NamedKey k) const {
    auto* n = std::get_if<NamedKey>(&v);
    return n && *n == k;
  }
  std::optional<NamedKey> named_key() const {
    auto* n = std::get_if<NamedKey>(&v);
    return n ? std::optional<NamedKey>(*n) : std::nullopt;
  }
  const std::string* character() const { return std::get_if<std::string>(&v); }
  bool operator==(const Key&) const = default;
};

struct Modifiers {
  bool shift = false, control = false, alt = false, super = false;
  // Control or Super: the command modifier on every keyboard.
  bool command() const { return control || super; }
  bool any() const { return shift || control || alt || super; }
  bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
  Key key;
  ElementState state = ElementState::Pressed;
  bool repeat = false;
  bool pressed() const { return state == ElementState::Pressed; }
};

// Committed text: typing and IME commits. Editors insert text only from these.
struct TextEvent {
  std::string text;
};

// Text being composed by an input method, not yet committed. The cursor is a
// byte range inside `text`.
struct PreeditEvent {
  std::string text;
  std::optional<std::pair<size_t, size_t>> cursor;
};

// Physical pixels: divide by the scale factor for logical ones.
struct PointerMoved {
  Point position;
};

enum class PointerButton : uint8_t { Primary, Secondary, Middle, Back, Forward, Other };

// Buttons carry no position: the last PointerMoved gives it, and the toolkit
// sends one before a button whenever the pointer moved.
struct PointerInput {
  ElementState state = ElementState::Pressed;
  PointerButton button = PointerButton::Primary;
  bool pressed() const { return state == ElementState::Pressed; }
};

// Positive values reveal content above and to the left (wheel turned away
// from the user, or tilted left). Pixel deltas are logical pixels.
struct PixelDelta {
  double dx = 0, dy = 0;
};
struct LineDelta {
  double x = 0, y = 0;
};
struct Wheel {
  std::variant<PixelDelta, LineDelta> delta;
};

// The window gained or lost keyboard focus.
struct FocusChanged {
  bool focused = false;
};
struct PointerLeft {};
struct ModifiersChanged {
  Modifiers modifiers;
};

using Event = std::variant<KeyEvent, TextEvent, PreeditEvent, PointerMoved, PointerInput, Wheel,
                           FocusChanged, PointerLeft, ModifiersChanged>;

enum class CursorShape : uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Grab = 3,
  Grabbing = 4,
  Move = 5,
  Crosshair = 6,
  Wait = 7,
  Progress = 8,
  ColResize = 29,
  RowResize = 30,
  NotAllowed = 31,
};

// "default", "pointer", "text", …, "row-resize".
std::string_view cursor_name(CursorShape shape);

enum class TextInputKind : uint8_t { SingleLine = 1, MultiLine = 2, Password = 3 };

}  // namespace brem_ui
