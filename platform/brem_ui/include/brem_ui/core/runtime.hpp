// The frame engine shared by the real window and the headless driver: it
// owns the root widget, the application object and the document store, and
// runs each frame in a fixed order:
//   1. deliver queued input to the root (services first), apply focus reports
//   2. sync_document with the shared document
//   3. services poll (tracked operations and the like)
//   4. build_layout when the root says layout changed or the size changed;
//      apply_layout every frame
//   5. draw the root, then the services' overlays
//   6. commit the document's open transaction and flush the store
//   7. services see the finished frame (after_frame)
// Requests the root queues (take_pending_request) are run after input, after
// sync and after semantic actions.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_actions/error.hpp"
#include "brem_actions/executor.hpp"
#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/document_store.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/core/pending_request.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui {

class Widget;
class Runtime;
namespace launch {
class App;
}

// A toolkit service hooked into the frame (action host, operation tracking,
// command palette, persistence…). Every hook runs on the frame thread.
class FrameService {
 public:
  virtual ~FrameService() = default;
  // Sees each event before the root; answering true consumes it.
  virtual bool handle_event(Runtime&, const Event&, const Modifiers&) { return false; }
  // Frame step 3.
  virtual void poll(Runtime&) {}
  // Drawn over the root's painting.
  virtual void draw_overlay(Runtime&, Scene&, const Affine&) {}
  // After a commit produced a change.
  virtual void after_commit(Runtime&) {}
  // Frame step 7: the frame is laid out, drawn and committed.
  virtual void after_frame(Runtime&) {}
  // The window moved on the screen (see Runtime::screen_placement).
  virtual void placement_changed(Runtime&) {}
  virtual bool needs_frame(const Runtime&) const { return false; }
  // Work in flight that settling waits for (tracked operations).
  virtual bool busy(const Runtime&) const { return false; }
  // An overlay's node, appended to the window's accessibility tree.
  virtual std::optional<AccessNode> accessibility(const Runtime&) const { return std::nullopt; }
  // Semantic actions on the service's own nodes; true when it took the action.
  virtual bool perform_semantic_action(Runtime&, std::string_view, const SemanticAction&) {
    return false;
  }
  // While an overlay edits text, the platform's text input is on for it.
  virtual std::optional<TextInputKind> text_input_kind(const Runtime&) const {
    return std::nullopt;
  }
};

// The clipboard of a headless run, and of a window before SDL's is available.
class MemoryClipboard : public Clipboard {
 public:
  std::optional<std::string> get() override { return text_; }
  void set(std::string text) override { text_ = std::move(text); }

 private:
  std::optional<std::string> text_;
};

// One access tree as the toolkit composes it: the root's node, with the
// nodes of descendant widgets appended to its children.
struct AccessTree {
  AccessNode root;
  // For each node appended after the root's own children: its widget.
  std::vector<Widget*> appended_owners;
  size_t own_children = 0;
};

// Where the window sits on the screen: its top-left corner in screen units
// and how many of them a logical pixel spans.
struct ScreenPlacement {
  Point origin;
  double scale = 1.0;
  bool operator==(const ScreenPlacement&) const = default;
};

struct RuntimeOptions {
  Size window{1280, 800};  // logical
  double scale = 1.0;
  Theme theme = Theme::light();
  // No display: services answer from automation instead of the desktop.
  bool headless = false;
};

class Runtime {
 public:
  Runtime(std::unique_ptr<launch::App> app, std::unique_ptr<persist::DocumentStore> store,
          std::unique_ptr<Widget> root, RuntimeOptions options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Widget& root() { return *root_; }
  const Widget& root() const { return *root_; }
  launch::App& app() { return *app_; }
  docstore::Document& document();
  persist::DocumentStore& store() { return *store_; }
  TextRenderer& text() { return text_; }
  const Theme& theme() const { return options_.theme; }
  void set_theme(Theme theme);
  const LayoutTree& layout() const { return tree_; }
  std::optional<NodeId> root_node() const { return root_node_; }
  const Scene& scene() const { return scene_; }

  bool headless() const { return options_.headless; }
  Size window_size() const { return options_.window; }
  double scale_factor() const { return options_.scale; }
  void resize(Size logical);
  void set_scale(double scale);
  // Known only with a real window; the window reports it when it opens and moves.
  std::optional<ScreenPlacement> screen_placement() const { return placement_; }
  void set_screen_placement(ScreenPlacement placement);

  Clipboard& clipboard() { return *clipboard_; }
  // Not owned; nullptr goes back to the in-memory clipboard.
  void set_clipboard(Clipboard* clipboard);

  // Input. Delivered at once; answers whether a service or the root consumed it.
  bool deliver(const Event& event, Modifiers modifiers);
  // Delivered at the start of the next frame.
  void queue(Event event, Modifiers modifiers);
  bool has_queued() const { return !queued_.empty(); }
  bool window_focused() const { return window_focused_; }
  // Last pointer position in logical pixels.
  Point pointer() const { return pointer_; }
  Modifiers modifiers() const { return modifiers_; }

  void frame();
  uint64_t frame_count() const { return frames_; }
  // The root or a service asks for another frame.
  bool wants_frame() const;
  // A service has work in flight.
  bool busy() const;

  // Post-frame queries for the platform.
  std::optional<CursorShape> cursor_at(Point logical) const;
  std::optional<TextInputKind> text_input_kind() const;
  std::optional<Rect> ime_cursor_rect() const;
  bool captures_input() const;
  Widget* focused_widget() const { return focused_; }

  // Accessibility: the composed tree, or none when the root answers none.
  std::optional<AccessTree> access_tree();
  // Routes to the widget whose node carries `semantic_id` (the root when no
  // node does), then runs the requests that queued.
  bool semantic(std::string_view semantic_id, const SemanticAction& action);
  // perform_action on the first visible widget with that widget id.
  bool perform(std::string_view widget_id, ActionKind kind);

  void add_service(std::shared_ptr<FrameService> service);
  const std::vector<std::shared_ptr<FrameService>>& services() const { return services_; }
  template <class T>
  T* service() const {
    for (auto& s : services_)
      if (auto* t = dynamic_cast<T*>(s.get())) return t;
    return nullptr;
  }

  // Runs the root's queued requests through `handler` (by default,
  // execute_request).
  void drain_requests();
  using RequestHandler = std::function<void(Runtime&, PendingRequest)>;
  void set_request_handler(RequestHandler handler);
  // Decodes the action with the application's registry and applies it to the
  // document; the failure is recorded in the action log too.
  brem::Expected<void, brem_actions::ActionError> execute_request(const PendingRequest& request);
  brem_actions::ActionExecutor& executor() { return *executor_; }
  const std::deque<brem_actions::ExecutionRecord>& action_log() const { return executor_->log(); }

  // Commits the document when a transaction is open; answers whether a
  // change was recorded. Flushes the store when autosaving.
  bool commit_document();
  void set_autosave(bool autosave) { autosave_ = autosave; }

 private:
  void apply_focus_request(std::optional<NodeId> node);
  bool dispatch(const Event& event, Modifiers modifiers);

  std::unique_ptr<launch::App> app_;
  std::unique_ptr<persist::DocumentStore> store_;
  std::unique_ptr<Widget> root_;
  RuntimeOptions options_;
  TextRenderer text_;
  LayoutTree tree_;
  std::optional<NodeId> root_node_;
  bool layout_dirty_ = true;
  Scene scene_;
  std::optional<ScreenPlacement> placement_;
  MemoryClipboard memory_clipboard_;
  Clipboard* clipboard_ = &memory_clipboard_;
  std::vector<std::pair<Event, Modifiers>> queued_;
  std::vector<std::shared_ptr<FrameService>> services_;
  std::unique_ptr<brem_actions::ActionExecutor> executor_;
  RequestHandler request_handler_;
  Widget* focused_ = nullptr;
  bool window_focused_ = true;
  Point pointer_;
  Modifiers modifiers_;
  uint64_t frames_ = 0;
  bool autosave_ = true;
};

}  // namespace brem_ui
