// The accessibility tree as assistive technology is shown it: flattened once
// per frame on the window thread, handed whole to the bridge thread, which
// answers every query from it. Plain values; two snapshots are compared whole
// to see whether anything changed, so an unchanged frame costs the bridge nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/runtime.hpp"

namespace brem_ui::atspi {

// What a node's actions are sent to: its semantic id (Runtime::semantic) or,
// failing that, its widget id (Runtime::perform, which takes no text).
struct Target {
  enum class Kind : uint8_t { None, Semantic, Widget };
  Kind kind = Kind::None;
  std::string id;
  bool operator==(const Target&) const = default;
};

// The Action interface's entries, in the order listed: index 0 is the one
// assistive technology takes for the default action.
enum class NodeAction : uint8_t { Click, Expand, Collapse, Increment, Decrement };

// "click", "expand", "collapse", "increment", "decrement".
std::string_view node_action_name(NodeAction action);
ActionKind node_action_kind(NodeAction action);

struct SnapNode {
  // Stable across frames while the node stays where it is: its parent's key
  // and its own semantic id, widget id or role (counted among like siblings).
  std::string key;
  std::string accessible_id;  // semantic id, else widget id, else empty
  int32_t parent = -1;        // index into Snapshot::nodes
  std::vector<uint32_t> children;

  Role role = Role::Unknown;
  std::string name, description;
  // What the Text interface reads: the value, which a protected node keeps to itself.
  std::optional<std::string> text;
  std::optional<Rect> bounds;  // logical pixels, relative to the window
  std::optional<uint32_t> set_size, position_in_set;
  Live live = Live::Off;

  bool focusable = false, focused = false, selected = false, disabled = false, busy = false,
       modal = false, is_protected = false, multiline = false;
  std::optional<bool> checked, expanded;

  Target target;
  std::vector<NodeAction> actions;
  bool can_focus = false;  // Component.GrabFocus sends Focus
  bool editable = false;   // EditableText sends set value

  bool is_text_input() const { return role == Role::TextInput || role == Role::MultilineTextInput; }
  bool operator==(const SnapNode&) const = default;
};

struct Snapshot {
  // Pre-order; nodes[0] is the window (a Role::Window node, supplied when the
  // root's own node is something else or there is no tree at all).
  std::vector<SnapNode> nodes;
  bool window_focused = false;
  bool operator==(const Snapshot&) const = default;
};

// `tree` as Runtime::access_tree answers it; `title` names the window when
// its node has no label; `window` sizes it when its node has no bounds.
Snapshot take_snapshot(const std::optional<AccessTree>& tree, std::string_view title,
                       bool window_focused, Size window);

}  // namespace brem_ui::atspi
