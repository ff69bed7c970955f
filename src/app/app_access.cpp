// The root widget's accessibility node: the window that the child widgets'
// nodes (the editor, the divider, the resize menu) join.
#include "app/cobble_app.hpp"

namespace cobble {

std::optional<brem_ui::AccessNode> CobbleApp::accessibility() const {
  // An open form is the whole tree: nothing behind it can be reached.
  if (std::optional<brem_ui::AccessNode> form = connection_form.accessibility()) return form;
  // The empty state is all a window without connections shows.
  if (session.connections.empty()) return std::nullopt;
  brem_ui::AccessNode root;
  root.role = brem_ui::Role::Window;
  root.label = "Cobble";
  root.description = "Collaborative database connections and SQL workspace";
  root.bounds = bounds_rect;
  return root;
}

}  // namespace cobble
