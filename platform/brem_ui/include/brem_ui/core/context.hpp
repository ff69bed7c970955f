// What the toolkit hands widgets while it draws a frame or delivers an event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brem_ui/core/event.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/render/geometry.hpp"

namespace docstore {
class Document;
}

namespace brem_ui {

// The system clipboard (an in-memory one when headless).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> get() = 0;
  virtual void set(std::string text) = 0;
};

// Where an action handed to the toolkit came from: the document's change
// heads when it was dispatched (hex text) and a free-form origin tag.
struct ActionContext {
  std::vector<std::string> heads;
  std::string origin;

  static ActionContext from(const docstore::Document& document, std::string origin = {});
};

struct FrameCtx {
  time::Instant now;
  uint64_t frame = 0;
  double scale_factor = 1.0;
  Size window;  // logical
  bool window_focused = true;
  std::optional<NodeId> focused_node;
  const LayoutTree* layout = nullptr;
};

// Collaborators' carets and selections; nobody else is present yet.
struct PresenceCtx {
  static PresenceCtx empty() { return {}; }
};

struct EventCtx {
  EventCtx(docstore::Document& doc, Clipboard& clip) : document(doc), clipboard(clip) {}

  docstore::Document& document;
  Clipboard& clipboard;
  double scale_factor = 1.0;
  Modifiers modifiers;
  time::Instant now;
  const LayoutTree* layout = nullptr;
  // Set by a widget that used the event.
  bool consumed = false;
  // A widget reports which layout node takes keyboard focus; the toolkit
  // focuses the widget registered with it and unfocuses the previous one.
  std::optional<NodeId> focus_request;

  void consume() { consumed = true; }
  void request_focus(NodeId node) { focus_request = node; }
  Point to_logical(Point physical) const {
    return {physical.x / scale_factor, physical.y / scale_factor};
  }
  ActionContext action_context(std::string origin = "event") const {
    return ActionContext::from(document, std::move(origin));
  }
};

}  // namespace brem_ui
