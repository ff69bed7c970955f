/*
 * Gives roles and action kinds their text names and looks up nodes in an accessibility tree by id.
 * The two lookups share one recursive search that differs in whether widget ids count as well.
 * Action names live in one table that serves both directions, so a name and its kind cannot drift
 * apart.
 */
#include <array>

#include "brem_ui/core/access.hpp"

namespace brem_ui {

// The switch has no default; a value outside the listed roles falls through to the final
// "unknown".
std::string_view role_name(Role role) {
  switch (role) {
    case Role::Unknown:
      return "unknown";
    case Role::Window:
      return "window";
    case Role::Dialog:
      return "dialog";
    case Role::Group:
      return "group";
    case Role::Toolbar:
      return "toolbar";
    case Role::TabList:
      return "tab-list";
    case Role::Tab:
      return "tab";
    case Role::TabPanel:
      return "tab-panel";
    case Role::List:
      return "list";
    case Role::ListItem:
      return "list-item";
    case Role::Table:
      return "table";
    case Role::Tree:
      return "tree";
    case Role::TreeItem:
      return "tree-item";
    case Role::Button:
      return "button";
    case Role::ToggleButton:
      return "toggle-button";
    case Role::RadioButton:
      return "radio-button";
    case Role::TextInput:
      return "text-input";
    case Role::MultilineTextInput:
      return "multi-line-text-input";
    case Role::Status:
      return "status";
    case Role::Menu:
      return "menu";
    case Role::MenuItem:
      return "menu-item";
    case Role::Label:
      return "label";
    case Role::Splitter:
      return "splitter";
    case Role::StaticText:
      return "static-text";
    case Role::Image:
      return "image";
    case Role::AlertDialog:
      return "alert-dialog";
  }
  return "unknown";
}

namespace {
// Depth first, parent before children, so with duplicate ids the earliest node in tree order wins.
// On one node the semantic id is tried before the widget id. The result points into the searched
// tree and lasts no longer than it does.
const AccessNode* find_in(const AccessNode& n, std::string_view id, bool widget_ids_too) {
  if (const std::string* s = n.semantic_id(); s && *s == id) return &n;
  if (widget_ids_too)
    if (const std::string* w = n.widget_id(); w && *w == id) return &n;
  for (const AccessNode& c : n.children)
    if (const AccessNode* hit = find_in(c, id, widget_ids_too)) return hit;
  return nullptr;
}

// Indexed by the numeric value of ActionKind, so the order must follow the enum: "increment" sits
// at index 3 and parses to the kind with value 3.
constexpr std::array<std::string_view, 11> kActionNames = {
    "activate",         "focus", "toggle",       "increment", "decrement", "expand", "collapse",
    "scroll_into_view", "blur",  "show_tooltip", "show_menu"};
}  // namespace

const AccessNode* AccessNode::find(std::string_view id) const {
  return find_in(*this, id, true);
}

const AccessNode* AccessNode::find_semantic(std::string_view id) const {
  return find_in(*this, id, false);
}

std::string_view action_kind_name(ActionKind kind) {
  return kActionNames[static_cast<size_t>(kind)];
}

// Matches exactly, case included; an unknown name gives nullopt.
std::optional<ActionKind> parse_action_kind(std::string_view name) {
  for (size_t i = 0; i < kActionNames.size(); ++i)
    if (kActionNames[i] == name) return static_cast<ActionKind>(i);
  return std::nullopt;
}

}  // namespace brem_ui
