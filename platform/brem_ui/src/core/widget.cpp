/*
 * Gives widgets their default behaviour and walks widget trees. By default a widget is a single
 * leaf that draws nothing and declines events and actions, so a subclass overrides just what it
 * supports. The walks go depth first through children(), parent before child, and find_widget()
 * and tree_contains() are searches built on them.
 */
#include "brem_ui/core/widget.hpp"

namespace brem_ui {

void Widget::sync_document(docstore::Document&) {}

NodeId Widget::build_layout(LayoutTree& tree) {
  NodeId node = tree.new_leaf(Style{});
  // This link lets the runtime turn a node id in a focus request back into the widget.
  tree.set_widget(node, this);
  return node;
}

Size Widget::measure(KnownDimensions known, AvailableSpace width, AvailableSpace height) {
  // A known size wins, then a definite available one, else 0: a known width of 120 with an
  // indefinite height gives 120 by 0.
  auto pick = [](std::optional<float> k, AvailableSpace a) -> double {
    if (k) return *k;
    return a.is_definite() ? a.value : 0.0;
  };
  return {pick(known.width, width), pick(known.height, height)};
}

void Widget::apply_layout(LayoutTree&, NodeId, Point) {}
void Widget::draw(Scene&, const Affine&, TextRenderer&, const Theme&, FrameCtx&) {}
void Widget::handle_event(const Event&, EventCtx&) {}
std::vector<Widget*> Widget::children() {
  return {};
}
std::vector<const Widget*> Widget::children() const {
  return {};
}

std::vector<brem_actions::OperationBinding> Widget::operation_bindings() const {
  // Joins the children's bindings in child order and keeps duplicates. An override that adds its
  // own must call this too, or those of its children are lost.
  std::vector<brem_actions::OperationBinding> out;
  for (const Widget* c : children()) {
    if (!c) continue;
    auto more = c->operation_bindings();
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::optional<CursorShape> Widget::cursor_shape(Point) const {
  return std::nullopt;
}
void Widget::set_focused(bool) {}
bool Widget::perform_action(ActionKind) {
  return false;
}
bool Widget::perform_semantic_action(std::string_view, const SemanticAction&, docstore::Document&) {
  return false;
}
bool Widget::activate_item(size_t, ActionKind) {
  return false;
}
void Widget::reset_editor_state(EditorResetScope) {}
void Widget::set_state(const EditorState&) {}

std::vector<brem_actions::ActionResource> Widget::action_resources(const docstore::Document&) {
  return {};
}
std::optional<ResourcePage> Widget::action_resources_if(const docstore::Document&,
                                                        const ResourceFilter&, size_t, size_t) {
  return std::nullopt;
}
std::optional<brem_actions::ActionResource> Widget::resource_by_id(const docstore::Document&,
                                                                   std::string_view) {
  return std::nullopt;
}
std::vector<std::shared_ptr<SearchProvider>> Widget::search_providers() {
  return {};
}
std::optional<PendingRequest> Widget::take_pending_request() {
  return std::nullopt;
}

brem_actions::ExecuteOutcome Widget::execute_operation(brem_actions::ExecutionMode,
                                                       std::string_view, std::string_view) {
  return {brem_actions::ExecuteOutcome::NotHandled{}};
}
brem_actions::StartOutcome Widget::start_operation(const brem_actions::InvocationId&,
                                                   brem_actions::ExecutionMode, std::string_view,
                                                   std::string_view) {
  return {brem_actions::StartOutcome::NotHandled{}};
}
brem_actions::PollOutcome Widget::poll_operation(const brem_actions::InvocationId&, bool) {
  // The default never reports completion, so a widget whose start_operation() accepts work has to
  // override this as well.
  return {brem_actions::PollOutcome::Pending{}};
}
void Widget::visit_editors(const std::function<void(CodeEditor&)>&) {}

// A false from the visitor travels up through the recursion and ends the entire walk, not just
// that branch. The result is true only if the visitor never stopped it; null children are skipped.
bool walk_widgets(Widget& root, const std::function<bool(Widget&)>& visit) {
  if (!visit(root)) return false;
  for (Widget* c : root.children())
    if (c && !walk_widgets(*c, visit)) return false;
  return true;
}

Widget* find_widget(Widget& root, std::string_view id) {
  Widget* found = nullptr;
  walk_widgets(root, [&](Widget& w) {
    // Returning true passes over this widget alone; the walk still goes on into its children.
    if (w.is_hidden()) return true;
    if (auto wid = w.widget_id(); wid && *wid == id) {
      // Stopping here means that among widgets with the same id, the first in walk order wins.
      found = &w;
      return false;
    }
    return true;
  });
  return found;
}

// Compares addresses without dereferencing target, so it may be asked about a widget that no
// longer exists.
bool tree_contains(Widget& root, const Widget* target) {
  if (!target) return false;
  bool found = false;
  walk_widgets(root, [&](Widget& w) {
    found = &w == target;
    return !found;
  });
  return found;
}

}  // namespace brem_ui
