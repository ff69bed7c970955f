// The widget protocol. The toolkit drives the root widget through it each
// frame, on one thread: document sync, layout, painting, input,
// accessibility, semantic actions, action resources and operations. Every
// hook has a default, so a widget overrides only what it does.
//
// The toolkit itself neither draws nor routes events to children: a parent
// draws its children and hands them events as it sees fit. Children are
// listed so the toolkit can gather bindings, accessibility nodes, focus and
// semantic-action targets over the whole tree.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_actions/action_specs.hpp"
#include "brem_actions/operation.hpp"
#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/core/pending_request.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "docstore/text_diff.hpp"

namespace docstore {
class Document;
}

namespace brem_ui {

class CodeEditor;
class SearchProvider;

// An editor's restorable state (caret, selection, scroll), opaque to the toolkit.
struct EditorState {
  std::string opaque;
};

// What an editor shows for proofreading: its text and caret (byte offset).
struct TextReview {
  std::string text;
  size_t caret = 0;
};

enum class EditorResetScope : uint8_t { Transient, All };

struct ResourceFilter {
  std::string kind_prefix;
};

struct ResourcePage {
  std::vector<brem_actions::ActionResource> resources;
  uint64_t offset = 0, total = 0, revision = 0;
  bool complete = true;
};

class Widget {
 public:
  virtual ~Widget() = default;

  // A stable name of the concrete type ("ns::Type").
  virtual std::string_view type_name() const = 0;

  // Called every frame before layout with the shared document; writes go
  // into its open transaction, which the toolkit commits after drawing.
  virtual void sync_document(docstore::Document& document);

  // Layout. The default is a leaf of the default style registered with this widget.
  virtual NodeId build_layout(LayoutTree& tree);
  // Sizes an auto-sized node registered with this widget: the known size,
  // else the definite available size, else 0.
  virtual Size measure(KnownDimensions known, AvailableSpace width, AvailableSpace height);
  // Called every frame after the tree was computed, with the node
  // build_layout answered and the parent's origin.
  virtual void apply_layout(LayoutTree& tree, NodeId node, Point origin);

  virtual void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                    FrameCtx& frame);
  // Sets ctx.consumed when it used the event.
  virtual void handle_event(const Event& event, EventCtx& ctx);

  virtual std::vector<Widget*> children();
  virtual std::vector<const Widget*> children() const;

  // The operation bindings of the whole subtree: by default the children's, concatenated.
  virtual std::vector<brem_actions::OperationBinding> operation_bindings() const;

  virtual std::string_view widget_name() const { return type_name(); }
  virtual std::optional<std::string> widget_id() const { return std::nullopt; }
  virtual std::vector<ControlAction> control_action_ids() const { return {}; }
  virtual Rect bounds() const { return {}; }
  // Logical pixels.
  virtual std::optional<CursorShape> cursor_shape(Point pointer) const;

  virtual bool is_focusable() const { return false; }
  virtual bool is_focused() const { return false; }
  virtual void set_focused(bool focused);
  // Hidden widgets are skipped by the toolkit (accessibility, focus, actions).
  virtual bool is_hidden() const { return false; }
  // Logical pixels: where an input method shows its candidates.
  virtual std::optional<Rect> ime_cursor_rect() const { return std::nullopt; }

  // This widget's own node, without its children's widget nodes (the toolkit
  // gathers those).
  virtual std::optional<AccessNode> accessibility() const { return std::nullopt; }
  virtual bool perform_action(ActionKind kind);
  virtual bool perform_semantic_action(std::string_view id, const SemanticAction& action,
                                       docstore::Document& document);
  virtual bool activate_item(size_t index, ActionKind kind);

  // While it answers a kind, the platform's text input (and IME) is on.
  virtual std::optional<TextInputKind> text_input_kind() const { return std::nullopt; }
  virtual bool needs_commit() const { return false; }
  virtual void reset_editor_state(EditorResetScope scope);
  virtual std::optional<EditorState> get_state() const { return std::nullopt; }
  virtual void set_state(const EditorState& state);
  virtual std::optional<TextReview> text_review() const { return std::nullopt; }

  // Actions and operations.
  virtual std::vector<brem_actions::ActionResource> action_resources(
      const docstore::Document& document);
  virtual std::optional<ResourcePage> action_resources_if(const docstore::Document& document,
                                                          const ResourceFilter& filter,
                                                          size_t start, size_t count);
  virtual std::optional<brem_actions::ActionResource> resource_by_id(
      const docstore::Document& document, std::string_view id);
  virtual std::vector<std::shared_ptr<SearchProvider>> search_providers();
  // One queued request per call, oldest first; the toolkit calls until none.
  virtual std::optional<PendingRequest> take_pending_request();
  virtual brem_actions::ExecuteOutcome execute_operation(brem_actions::ExecutionMode mode,
                                                         std::string_view address,
                                                         std::string_view payload);
  virtual brem_actions::StartOutcome start_operation(const brem_actions::InvocationId& id,
                                                     brem_actions::ExecutionMode mode,
                                                     std::string_view address,
                                                     std::string_view payload);
  // A poll with `cancel_requested` is the toolkit's cancel of the operation.
  virtual brem_actions::PollOutcome poll_operation(const brem_actions::InvocationId& id,
                                                   bool cancel_requested);

  // True while a drag or similar wants every pointer event, even outside the window.
  virtual bool captures_input() const { return false; }
  // True asks for another frame soon; otherwise the loop sleeps until input.
  virtual bool needs_frame() const { return false; }
  // True makes the toolkit rebuild the layout tree before the next layout.
  virtual bool layout_changed() { return false; }
  virtual bool wants_document_sync() const { return true; }
  virtual bool exposes_accessibility() const { return true; }
  virtual void visit_editors(const std::function<void(CodeEditor&)>& visit);
};

// Depth-first, the widget first; `visit` answering false stops the walk.
// Answers false when it was stopped.
bool walk_widgets(Widget& root, const std::function<bool(Widget&)>& visit);
// The first widget of the tree (root included, hidden ones skipped) whose
// widget_id() equals `id`.
Widget* find_widget(Widget& root, std::string_view id);
// Whether `target` is `root` or one of its descendants.
bool tree_contains(Widget& root, const Widget* target);

}  // namespace brem_ui

// Document helpers widgets use on the shared document.
namespace brem_ui::doc {

// Leaves the text object holding `new_text`, written as one splice of its
// difference from the old text (common prefix and suffix kept, in Unicode
// scalars). Equal text writes nothing and answers false.
using docstore::splice_text_diffed;

}  // namespace brem_ui::doc
