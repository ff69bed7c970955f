// A pop-up menu of actions anchored to a rect: keyboard (arrows, Home, End,
// Enter, Space, Escape) and pointer (hover, click, click outside closes).
// Choosing an item runs its callback, closes the menu and records the
// item's index, which the owner takes with take_chosen().
//
// Not a Widget: its owner routes events to it first while it is open and
// paints it over everything else. Positions are logical pixels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brem_ui/core/access.hpp"
#include "brem_ui/core/context.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/layout.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui {

class ContextMenu {
 public:
  static constexpr double kItemHeight = 28;
  static constexpr double kPad = 4;  // above the first and below the last item
  static constexpr double kTextSize = 12.5;
  static constexpr double kMinWidth = 200;
  static constexpr double kGap = 4;  // between the anchor and the menu

  ContextMenu() = default;

  void push_item(std::string label, std::function<void()> on_click = {});
  size_t item_count() const { return items_.size(); }
  const std::string& item_label(size_t index) const { return items_.at(index).label; }

  // Opens below `anchor` (above it when there is no room below), centred on
  // it and kept inside `within`; nothing is focused yet.
  void open_anchored(Rect anchor, Rect within);
  // Places an open menu again for a moved anchor, keeping its focus.
  void reanchor(Rect anchor, Rect within);
  void focus_first_action();
  std::optional<size_t> focused_item() const { return active_; }
  bool is_open() const { return open_; }
  void close();

  // Keys, text and button presses are all used while open (the menu is
  // modal); a press outside closes it. Pointer moves are seen but left to
  // others. `node` is the menu's layout node; keyboard focus stays the
  // owner's business, so the menu reports none.
  bool handle_event(const Event& event, EventCtx& ctx, NodeId node);
  void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
            FrameCtx& frame);

  // None while closed or for an index past the items.
  std::optional<Rect> item_rect(size_t index) const;
  // Records `index` as chosen, runs its callback and closes.
  void click_item(size_t index);
  std::optional<size_t> take_chosen();

  Rect rect() const { return open_ ? rect_ : Rect{}; }
  // A menu node with one item node per item; none while closed.
  std::optional<AccessNode> accessibility() const;

 private:
  struct Item {
    std::string label;
    std::function<void()> on_click;
  };
  void place(Rect anchor, Rect within);
  std::optional<size_t> item_at(Point p) const;

  std::vector<Item> items_;
  bool open_ = false;
  Rect rect_;
  std::optional<size_t> active_;   // keyboard focus, or the item under the pointer
  std::optional<size_t> pressed_;  // where the primary button went down
  std::optional<size_t> chosen_;
  Point pointer_;
  std::string family_ = "DejaVu Sans";
};

}  // namespace brem_ui
