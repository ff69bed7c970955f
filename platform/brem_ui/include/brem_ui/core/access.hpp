// Accessibility: the node tree widgets describe themselves with, and the
// actions assistive technology (and automation) sends back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brem_ui/render/geometry.hpp"

namespace brem_ui {

enum class Role : uint8_t {
  Unknown = 0,
  Window,
  Dialog,
  Group,
  Toolbar,
  TabList,
  Tab,
  TabPanel,
  List,
  ListItem,
  Table,
  Tree,
  TreeItem,
  Button,
  ToggleButton,
  RadioButton,
  TextInput,
  MultilineTextInput,
  Status,
  Menu,
  MenuItem,
  Label,
  Splitter,  // 22: a bar that resizes what lies beside it
  StaticText,
  Image,
  // A dialog that interrupts to ask something urgent (a confirmation);
  // screen readers announce it as soon as it appears.
  AlertDialog,
};
static_assert(static_cast<int>(Role::Splitter) == 22);

// "window", "tab-list", "multi-line-text-input", "splitter", …
std::string_view role_name(Role role);

enum class Live : uint8_t { Off, Polite, Assertive };

// A node's id: the widget that owns it and, on nodes that accept semantic
// actions, the text the toolkit sends back with them.
struct AccessId {
  std::string widget_id;
  std::optional<std::string> semantic_id;
  bool operator==(const AccessId&) const = default;
};

struct AccessNode {
  Role role = Role::Unknown;
  std::string label;  // empty = none
  std::string description;
  std::optional<std::string> value;
  std::optional<Rect> bounds;
  std::optional<uint32_t> set_size;
  std::optional<uint32_t> position_in_set;  // from 1
  std::optional<AccessId> id;
  std::vector<AccessNode> children;

  bool focusable = false;
  bool focused = false;
  bool selected = false;
  bool disabled = false;
  bool busy = false;
  bool modal = false;
  bool is_protected = false;  // a password: its value is never exposed
  bool multiline = false;
  std::optional<bool> checked;
  std::optional<bool> expanded;
  Live live = Live::Off;

  const std::string* widget_id() const { return id ? &id->widget_id : nullptr; }
  const std::string* semantic_id() const {
    return id && id->semantic_id ? &*id->semantic_id : nullptr;
  }
  // The first node in tree order (this one included) whose semantic id, or
  // failing that whose widget id, equals `id`.
  const AccessNode* find(std::string_view id) const;
  const AccessNode* find_semantic(std::string_view semantic_id) const;
};

// Kinds of action, sent to a widget (perform_action) or with a semantic id.
enum class ActionKind : uint8_t {
  Activate = 0,
  Focus = 1,
  Toggle = 2,
  Increment = 3,
  Decrement = 4,
  Expand = 5,
  Collapse = 6,
  ScrollIntoView = 7,
  Blur = 8,
  ShowTooltip = 9,
  ShowMenu = 10,
};

// "activate", "focus", "toggle", "increment", "decrement", "show_menu", …
std::string_view action_kind_name(ActionKind kind);
std::optional<ActionKind> parse_action_kind(std::string_view name);

struct SetValue {
  std::string text;
};

struct SemanticAction {
  std::variant<ActionKind, SetValue> v;

  static SemanticAction of(ActionKind k) { return {k}; }
  static SemanticAction set_value(std::string text) { return {SetValue{std::move(text)}}; }
  bool is(ActionKind k) const {
    auto* a = std::get_if<ActionKind>(&v);
    return a && *a == k;
  }
  std::optional<ActionKind> kind() const {
    auto* a = std::get_if<ActionKind>(&v);
    return a ? std::optional<ActionKind>(*a) : std::nullopt;
  }
  const std::string* value() const {
    auto* s = std::get_if<SetValue>(&v);
    return s ? &s->text : nullptr;
  }
};

// A control a widget offers to keyboard navigation: its id and where it is.
struct ControlAction {
  std::string id;
  Rect rect;
};

}  // namespace brem_ui
