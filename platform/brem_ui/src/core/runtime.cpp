/*
 * Drives a widget tree through its frames: queued input is delivered, the document synced,
 * services polled, layout rebuilt if needed, the scene painted and the document committed, in that
 * order. Services are offered events and semantic actions before the root widget, and the first to
 * take one ends the search. Requests that widgets leave behind are carried out by drain_requests
 * after an event, a sync or an action. A new size, scale or theme just raises layout_dirty_ and
 * takes effect at the next frame.
 */
#include "brem_ui/core/runtime.hpp"

#include <cstdio>

#include "brem/fatal.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/widget.hpp"
#include "doc_bridge.hpp"

namespace brem_ui {

// text_ reads options_ rather than the moved-from parameter, so options_ has to be declared before
// it in the class.
Runtime::Runtime(std::unique_ptr<launch::App> app, std::unique_ptr<persist::DocumentStore> store,
                 std::unique_ptr<Widget> root, RuntimeOptions options)
    : app_(std::move(app)),
      store_(std::move(store)),
      root_(std::move(root)),
      options_(std::move(options)),
      text_(options_.theme.font_family) {
  if (!app_ || !store_ || !root_) brem::fatal("runtime: needs an application, a store and a root");
  // Written as a negated comparison so that NaN is replaced by 1.0 too, along with zero and
  // negative scales.
  if (!(options_.scale > 0)) options_.scale = 1.0;
  executor_ = std::make_unique<brem_actions::ActionExecutor>(app_->action_registry());
}

Runtime::~Runtime() {
  // The document is saved and its file let go before any part of the
  // application stops: one slow to stop (a worker on a server that no longer
  // answers) must not keep the file locked against the next start.
  store_->close();
  // The root goes next: it may hold on to services or the document until then.
  root_.reset();
  // Done in the body, while app_, text_ and the other members still exist for a service's
  // destructor to use.
  services_.clear();
}

docstore::Document& Runtime::document() {
  return store_->document();
}

void Runtime::set_theme(Theme theme) {
  // Compared before the move below overwrites the old family; the text renderer is rebuilt just
  // for a new family, while layout is redone for any theme.
  bool family_changed = theme.font_family != options_.theme.font_family;
  options_.theme = std::move(theme);
  if (family_changed) text_ = TextRenderer(options_.theme.font_family);
  layout_dirty_ = true;
}

void Runtime::resize(Size logical) {
  if (logical == options_.window) return;
  options_.window = logical;
  layout_dirty_ = true;
}

void Runtime::set_scale(double scale) {
  if (!(scale > 0) || scale == options_.scale) return;
  options_.scale = scale;
  layout_dirty_ = true;
}

void Runtime::set_screen_placement(ScreenPlacement placement) {
  if (placement_ == placement) return;
  // Stored before the services are told, because they read it back through screen_placement(), as
  // the AT-SPI bridge does.
  placement_ = placement;
  for (auto& s : services_) s->placement_changed(*this);
}

// Null selects the in-memory clipboard, so clipboard_ is not null after this call. The pointer is
// borrowed: the caller keeps the object alive while it is set.
void Runtime::set_clipboard(Clipboard* clipboard) {
  clipboard_ = clipboard ? clipboard : &memory_clipboard_;
}

void Runtime::apply_focus_request(std::optional<NodeId> node) {
  if (!node) return;
  Widget* w = tree_.widget(*node);
  if (!w) return;
  // The handler that asked for focus may also have removed the old widget, so focused_ is looked
  // up in the current tree before it is called.
  if (focused_ && focused_ != w && tree_contains(*root_, focused_)) focused_->set_focused(false);
  w->set_focused(true);
  focused_ = w;
}

bool Runtime::dispatch(const Event& event, Modifiers modifiers) {
  for (auto& s : services_)
    if (s->handle_event(*this, event, modifiers)) return true;
  // The context carries the layout of the last frame, and focus moves after the handler has
  // returned, not in the middle of it.
  EventCtx ctx{document(), clipboard()};
  ctx.scale_factor = options_.scale;
  ctx.modifiers = modifiers;
  ctx.now = time::now();
  ctx.layout = &tree_;
  root_->handle_event(event, ctx);
  apply_focus_request(ctx.focus_request);
  return ctx.consumed;
}

bool Runtime::deliver(const Event& event, Modifiers modifiers) {
  modifiers_ = modifiers;
  // Window state is recorded before dispatch so that handlers see the new values. Pointer
  // positions arrive in device pixels: (300, 150) at scale 1.5 is kept as (200, 100). A
  // ModifiersChanged event overrides the modifiers argument, which is why dispatch gets
  // modifiers_.
  if (auto* m = std::get_if<PointerMoved>(&event))
    pointer_ = {m->position.x / options_.scale, m->position.y / options_.scale};
  else if (auto* f = std::get_if<FocusChanged>(&event))
    window_focused_ = f->focused;
  else if (auto* mc = std::get_if<ModifiersChanged>(&event))
    modifiers_ = mc->modifiers;
  bool consumed = dispatch(event, modifiers_);
  drain_requests();
  return consumed;
}

void Runtime::queue(Event event, Modifiers modifiers) {
  queued_.emplace_back(std::move(event), modifiers);
}

void Runtime::frame() {
  if (focused_ && !tree_contains(*root_, focused_)) focused_ = nullptr;

  // 1. Input that arrived since the last frame.
  auto input = std::move(queued_);
  // A moved-from container is valid but not promised to be empty. Events queued while the loop
  // below delivers land here and wait for the next frame.
  queued_.clear();
  for (auto& [event, mods] : input) deliver(event, mods);

  // 2. Document sync.
  if (root_->wants_document_sync()) root_->sync_document(document());
  drain_requests();

  // 3. Services: tracked operations and the like.
  for (auto& s : services_) s->poll(*this);

  // 4. Layout. layout_changed() is asked every frame: widgets clear their
  // marks when asked.
  bool changed = root_->layout_changed();
  // Otherwise the tree and root node of an earlier frame are reused; the first frame has no root
  // node and so builds one.
  if (changed || layout_dirty_ || !root_node_) {
    tree_.clear();
    root_node_ = root_->build_layout(tree_);
    if (!tree_.contains(*root_node_)) brem::fatal("runtime: build_layout answered an unknown node");
    tree_.compute_layout(*root_node_, options_.window);
    layout_dirty_ = false;
  }
  // Runs every frame, also when the layout was kept.
  root_->apply_layout(tree_, *root_node_, Point{});

  // 5. Painting, in logical pixels; the backend scales to the device.
  scene_.reset();
  FrameCtx fc;
  fc.now = time::now();
  // frames_ counts finished frames: if it is 4, painting sees 5, and after_frame finds frames_ at
  // 5 as well.
  fc.frame = frames_ + 1;
  fc.scale_factor = options_.scale;
  fc.window = options_.window;
  fc.window_focused = window_focused_;
  fc.layout = &tree_;
  if (focused_)
    for (NodeId n = 0; n < tree_.size(); ++n)
      if (tree_.widget(n) == focused_) {
        fc.focused_node = n;
        break;
      }
  Affine window_transform = Affine::identity();
  root_->draw(scene_, window_transform, text_, options_.theme, fc);
  for (auto& s : services_) s->draw_overlay(*this, scene_, window_transform);

  // 6. Commit what the frame wrote into the document.
  commit_document();
  ++frames_;

  // 7. Services that mirror the frame (assistive technology) look at it.
  for (auto& s : services_) s->after_frame(*this);
}

// Answers whether a change was recorded, not whether it was saved: after a failed flush the
// services are still notified and the result is true. Without a change, nothing is flushed and no
// service is called.
bool Runtime::commit_document() {
  if (!detail::commit(document())) return false;
  if (autosave_) {
    auto flushed = store_->flush();
    if (!flushed) {
      // The toolkit's own failures go to stderr; the program writes no log.
      static std::string last;
      // Prints a failure when its text differs from the last one printed, so a lasting error does
      // not repeat with each commit.
      if (flushed.error() != last) {
        last = flushed.error();
        std::fprintf(stderr, "brem_ui: saving the document failed: %s\n", last.c_str());
      }
    }
  }
  for (auto& s : services_) s->after_commit(*this);
  return true;
}

// A service can ask for a frame as well; the AT-SPI bridge does so to have its queued actions run
// by poll().
bool Runtime::wants_frame() const {
  if (!queued_.empty() || root_->needs_frame()) return true;
  for (auto& s : services_)
    if (s->needs_frame(*this)) return true;
  return false;
}

bool Runtime::busy() const {
  for (auto& s : services_)
    if (s->busy(*this)) return true;
  return false;
}

std::optional<CursorShape> Runtime::cursor_at(Point logical) const {
  return root_->cursor_shape(logical);
}
// The first service with an answer, in the order added, overrides the root.
std::optional<TextInputKind> Runtime::text_input_kind() const {
  for (auto& s : services_)
    if (auto k = s->text_input_kind(*this)) return k;
  return root_->text_input_kind();
}
std::optional<Rect> Runtime::ime_cursor_rect() const {
  return root_->ime_cursor_rect();
}
bool Runtime::captures_input() const {
  return root_->captures_input();
}

std::optional<AccessTree> Runtime::access_tree() {
  if (!root_->exposes_accessibility()) return std::nullopt;
  std::optional<AccessNode> node = root_->accessibility();
  std::vector<AccessNode> overlays;
  for (auto& s : services_)
    if (auto n = s->accessibility(*this)) overlays.push_back(std::move(*n));
  if (!node && overlays.empty()) return std::nullopt;
  if (!node) {
    // A root without a tree still has the overlays open over it.
    node.emplace();
    node->role = Role::Window;
    node->label = app_->window_title();
  }
  AccessTree tree;
  tree.root = std::move(*node);
  // Taken before other nodes are appended, so that semantic() can tell the root's own children
  // from those of descendants. With two own children, the widget node at index 3 pairs with
  // appended_owners[1].
  tree.own_children = tree.root.children.size();
  // Descendant widgets answer for themselves; their nodes join the root's.
  std::function<void(Widget&)> gather = [&](Widget& w) {
    // A hidden widget drops out with its whole subtree, whereas a visible one without a node is
    // still searched. The nodes found all become direct children of the root node, however deep
    // their widgets are.
    for (Widget* c : w.children()) {
      if (!c || c->is_hidden()) continue;
      if (auto n = c->accessibility()) {
        tree.root.children.push_back(std::move(*n));
        tree.appended_owners.push_back(c);
      }
      gather(*c);
    }
  };
  gather(*root_);
  for (AccessNode& n : overlays) tree.root.children.push_back(std::move(n));
  return tree;
}

bool Runtime::semantic(std::string_view semantic_id, const SemanticAction& action) {
  for (auto& s : services_)
    if (s->perform_semantic_action(*this, semantic_id, action)) {
      drain_requests();
      return true;
    }
  // The root is the fallback: it gets the action when its own node or one of its own children
  // matches, and also when the id is found nowhere.
  Widget* owner = root_.get();
  if (auto tree = access_tree()) {
    const AccessNode& r = tree->root;
    bool found = r.semantic_id() && *r.semantic_id() == semantic_id;
    for (size_t i = 0; !found && i < r.children.size(); ++i) {
      if (r.children[i].find_semantic(semantic_id)) {
        found = true;
        if (i >= tree->own_children) owner = tree->appended_owners[i - tree->own_children];
      }
    }
  }
  bool handled = owner->perform_semantic_action(semantic_id, action, document());
  drain_requests();
  return handled;
}

// Unlike semantic(), goes straight to the widget without asking the services; false means no such
// widget or an action it did not handle.
bool Runtime::perform(std::string_view widget_id, ActionKind kind) {
  Widget* w = find_widget(*root_, widget_id);
  if (!w) return false;
  bool handled = w->perform_action(kind);
  drain_requests();
  return handled;
}

void Runtime::add_service(std::shared_ptr<FrameService> service) {
  // Null is ignored, so the result of start_bridge(), which is null when there is no session bus,
  // can be passed directly.
  if (service) services_.push_back(std::move(service));
}

void Runtime::set_request_handler(RequestHandler handler) {
  request_handler_ = std::move(handler);
}

void Runtime::drain_requests() {
  // Asks again after each request, so one raised while another is carried out is handled in the
  // same call. A handler, when set, takes the request over in place of execute_request.
  while (std::optional<PendingRequest> r = root_->take_pending_request()) {
    if (request_handler_)
      request_handler_(*this, std::move(*r));
    else
      (void)execute_request(*r);  // failures are kept in the action log
  }
}

brem::Expected<void, brem_actions::ActionError> Runtime::execute_request(
    const PendingRequest& request) {
  return executor_->execute(request.action, document(), request.name);
}

}  // namespace brem_ui
