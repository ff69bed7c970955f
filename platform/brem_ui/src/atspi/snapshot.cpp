/*
 * Turns the runtime's access tree into the flat, pre-order node list that the bridge thread
 * answers from. take_snapshot sees to it that node 0 is a window, Flattener walks the tree
 * recursively and builds each key from the parent's, and fill copies a node's values and decides
 * what can be done to it. The two switch functions translate an offered action into its published
 * name and into the kind the runtime performs. Nothing is kept between calls, so the same input
 * gives an equal snapshot, which is what lets the bridge drop unchanged frames.
 */
#include "snapshot.hpp"

#include <glib.h>

#include <map>

namespace brem_ui::atspi {

std::string_view node_action_name(NodeAction action) {
  switch (action) {
    case NodeAction::Click:
      return "click";
    case NodeAction::Expand:
      return "expand";
    case NodeAction::Collapse:
      return "collapse";
    case NodeAction::Increment:
      return "increment";
    case NodeAction::Decrement:
      return "decrement";
  }
  // Reached only by a value outside the enum. With no default case, a compiler can still warn
  // about an enumerator the switch lacks.
  return "click";
}

ActionKind node_action_kind(NodeAction action) {
  switch (action) {
    case NodeAction::Click:
      return ActionKind::Activate;
    case NodeAction::Expand:
      return ActionKind::Expand;
    case NodeAction::Collapse:
      return ActionKind::Collapse;
    case NodeAction::Increment:
      return ActionKind::Increment;
    case NodeAction::Decrement:
      return ActionKind::Decrement;
  }
  return ActionKind::Activate;
}

namespace {

// D-Bus carries only valid UTF-8; a widget's stray byte must not cost the
// whole message.
std::string utf8(const std::string& s) {
  // With an explicit length, a NUL inside the text counts as invalid too. g_utf8_make_valid puts
  // U+FFFD in place of bad bytes and allocates its result, hence the g_free.
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

bool is_pressable(Role role) {
  switch (role) {
    case Role::Button:
    case Role::ToggleButton:
    case Role::RadioButton:
    case Role::Tab:
    case Role::MenuItem:
    case Role::ListItem:
    case Role::TreeItem:
      return true;
    default:
      return false;
  }
}

class Flattener {
 public:
  explicit Flattener(Snapshot& out) : out_(out) {}

  // Appends `n` and its subtree; answers its index.
  uint32_t add(const AccessNode& n, int32_t parent, std::string key) {
    // Taken before any child is added, so a parent's index is lower than those of its descendants.
    auto index = static_cast<uint32_t>(out_.nodes.size());
    out_.nodes.emplace_back();
    {
      // This reference must not outlive the block: the recursive add below grows out_.nodes and
      // may move its storage. Later lines go back through the index, and `base` is a copy for the
      // same reason.
      SnapNode& s = out_.nodes.back();
      fill(s, n);
      s.key = std::move(key);
      s.parent = parent;
    }
    std::map<std::string, uint32_t> seen;  // like siblings, counted
    std::vector<uint32_t> children;
    children.reserve(n.children.size());
    std::string base = out_.nodes[index].key + "/";
    for (const AccessNode& c : n.children) {
      std::string local = local_name(c);
      // The first of its name gets no suffix: two children of "window" with the semantic id "ok"
      // become "window/s:ok" and "window/s:ok#1".
      uint32_t nth = seen[local]++;
      if (nth > 0) local.append("#").append(std::to_string(nth));
      children.push_back(add(c, static_cast<int32_t>(index), base + local));
    }
    out_.nodes[index].children = std::move(children);
    return index;
  }

 private:
  // The prefix keeps a semantic id, a widget id and a role apart when their texts are the same.
  static std::string local_name(const AccessNode& n) {
    // Appended, not "literal" + string: GCC 12 at -O3 warns falsely on that (bug 105329).
    if (const std::string* s = n.semantic_id()) return std::string("s:").append(*s);
    if (const std::string* w = n.widget_id()) return std::string("w:").append(*w);
    return std::string("r:").append(role_name(n.role));
  }

  static void fill(SnapNode& s, const AccessNode& n) {
    s.role = n.role;
    s.name = utf8(n.label);
    s.description = utf8(n.description);
    s.bounds = n.bounds;
    s.set_size = n.set_size;
    s.position_in_set = n.position_in_set;
    s.live = n.live;
    s.focusable = n.focusable;
    s.focused = n.focused;
    s.selected = n.selected;
    s.disabled = n.disabled;
    s.busy = n.busy;
    s.modal = n.modal;
    s.is_protected = n.is_protected;
    s.multiline = n.multiline || n.role == Role::MultilineTextInput;
    s.checked = n.checked;
    s.expanded = n.expanded;
    // A text input has a text even without a value, namely an empty one. A protected node's text
    // is empty rather than absent, so its value stays out of the snapshot.
    if (s.is_text_input() || n.value)
      s.text = n.is_protected ? std::string() : utf8(n.value.value_or(""));

    // The target keeps the id's exact bytes, since the runtime looks it up by them; only the
    // published copy is cleaned.
    if (const std::string* sid = n.semantic_id()) {
      s.target = {Target::Kind::Semantic, *sid};
      s.accessible_id = utf8(*sid);
    } else if (const std::string* wid = n.widget_id()) {
      s.target = {Target::Kind::Widget, *wid};
      s.accessible_id = utf8(*wid);
    }
    // With nothing to send an action to, the action list stays empty and can_focus and editable
    // stay false.
    if (s.target.kind == Target::Kind::None) return;
    // A disabled control keeps its actions listed (they are refused), so that
    // enabling it changes a state, not the interfaces its object has.
    if (is_pressable(s.role)) s.actions.push_back(NodeAction::Click);
    // Only the change that is possible now is offered: an open tree item lists Click, then
    // Collapse, so Click keeps index 0.
    if (s.expanded) s.actions.push_back(*s.expanded ? NodeAction::Collapse : NodeAction::Expand);
    if (s.role == Role::Splitter) {
      s.actions.push_back(NodeAction::Increment);
      s.actions.push_back(NodeAction::Decrement);
    }
    s.can_focus = s.focusable && !s.disabled;
    // Only a semantic action carries a text.
    s.editable = s.is_text_input() && s.target.kind == Target::Kind::Semantic;
  }

  Snapshot& out_;
};

}  // namespace

Snapshot take_snapshot(const std::optional<AccessTree>& tree, std::string_view title,
                       bool window_focused, Size window) {
  Snapshot out;
  out.window_focused = window_focused;
  Flattener f(out);
  // A window root becomes node 0 itself. Any other root is put under a made-up window, so its key
  // starts with "window/"; without a tree that window stands alone.
  if (tree && tree->root.role == Role::Window) {
    f.add(tree->root, -1, "window");
  } else {
    AccessNode frame;
    frame.role = Role::Window;
    if (tree) frame.children.push_back(tree->root);
    f.add(frame, -1, "window");
  }
  // Both branches added a node, so front() exists. Its bounds start at the origin because bounds
  // are relative to the window.
  SnapNode& w = out.nodes.front();
  if (w.name.empty()) w.name = std::string(title);
  if (!w.bounds) w.bounds = Rect::from_origin_size({}, window);
  return out;
}

}  // namespace brem_ui::atspi
