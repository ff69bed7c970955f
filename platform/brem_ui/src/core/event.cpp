/*
 * Maps named keys and cursor shapes to text, and key text back to keys. The keys use a table
 * indexed by enumerator value, the cursors a switch.
 */
#include <array>

#include "brem_ui/core/event.hpp"

namespace brem_ui {

namespace {
// Entries must follow the order of NamedKey. The size comes from its last enumerator, so a surplus
// name fails to compile, but a missing one would leave an empty name at the end.
constexpr std::array<std::string_view, static_cast<size_t>(NamedKey::Other) + 1> kKeyNames = {
    "Enter",     "Tab",        "Space", "Backspace", "Delete", "Escape",   "ArrowUp", "ArrowDown",
    "ArrowLeft", "ArrowRight", "Home",  "End",       "PageUp", "PageDown", "Insert",  "ContextMenu",
    "F1",        "F2",         "F3",    "F4",        "F5",     "F6",       "F7",      "F8",
    "F9",        "F10",        "F11",   "F12",       "Other"};
}  // namespace

std::string_view key_name(NamedKey key) {
  return kKeyNames[static_cast<size_t>(key)];
}

std::optional<NamedKey> parse_key_name(std::string_view name) {
  // The bound stops one short of the end, so "Other" is not accepted as a key name and gives
  // nullopt like any unknown text. The match is case-sensitive.
  for (size_t i = 0; i + 1 < kKeyNames.size(); ++i)
    if (kKeyNames[i] == name) return static_cast<NamedKey>(i);
  return std::nullopt;
}

std::string_view cursor_name(CursorShape shape) {
  switch (shape) {
    case CursorShape::Default:
      return "default";
    case CursorShape::Pointer:
      return "pointer";
    case CursorShape::Text:
      return "text";
    case CursorShape::Grab:
      return "grab";
    case CursorShape::Grabbing:
      return "grabbing";
    case CursorShape::Move:
      return "move";
    case CursorShape::Crosshair:
      return "crosshair";
    case CursorShape::Wait:
      return "wait";
    case CursorShape::Progress:
      return "progress";
    case CursorShape::ColResize:
      return "col-resize";
    case CursorShape::RowResize:
      return "row-resize";
    case CursorShape::NotAllowed:
      return "not-allowed";
  }
  return "default";
}

}  // namespace brem_ui
