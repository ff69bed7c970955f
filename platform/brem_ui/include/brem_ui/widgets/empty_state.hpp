// What an area shows while it has nothing to show: a mark, a title, a
// short description and, optionally, one button that starts filling it.
// A press of the button raises a flag the owner reads and clears with
// take_action_pressed().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brem_ui/core/widget.hpp"

namespace brem_ui {

class EmptyState : public Widget {
 public:
  EmptyState(std::string title, std::string description);

  EmptyState&& with_action(std::string label, std::string action_id) &&;
  // Side of the round mark above the title; without it the mark is 48 px.
  EmptyState&& with_icon_size(float px) &&;

  const std::string& title() const { return title_; }
  const std::string& description() const { return description_; }
  const std::string& action_label() const { return action_label_; }
  const std::string& action_id() const { return action_id_; }

  void set_rect(Rect rect) { rect_ = rect; }
  Rect rect() const { return rect_; }
  // Where the button was last painted (empty without an action).
  Rect button_rect() const { return button_rect_; }
  // Whether the button was pressed since the last call; clears the mark.
  bool take_action_pressed();

  // Widget.
  std::string_view type_name() const override { return "brem_ui::EmptyState"; }
  std::optional<std::string> widget_id() const override { return "empty_state"; }
  NodeId build_layout(LayoutTree& tree) override;
  void apply_layout(LayoutTree& tree, NodeId node, Point origin) override;
  void draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
            FrameCtx& frame) override;
  // A primary click on the button, or Enter or Space while focused.
  void handle_event(const Event& event, EventCtx& ctx) override;
  Rect bounds() const override { return rect_; }
  std::optional<CursorShape> cursor_shape(Point pointer) const override;
  bool is_focusable() const override { return has_action(); }
  bool is_focused() const override { return focused_; }
  void set_focused(bool focused) override { focused_ = focused; }
  std::optional<AccessNode> accessibility() const override;
  // Activate on the whole widget presses the button.
  bool perform_action(ActionKind kind) override;
  // The action id with Activate presses the button.
  bool perform_semantic_action(std::string_view id, const SemanticAction& action,
                               docstore::Document& document) override;

 private:
  bool has_action() const { return !action_label_.empty(); }
  // The description broken into lines no wider than `width`.
  std::vector<std::string> wrap(const TextRenderer& text, double size, double width) const;

  std::string title_, description_, action_label_, action_id_;
  std::optional<float> icon_size_;
  Rect rect_;
  Rect button_rect_;
  Point pointer_;
  bool hovered_ = false;
  bool pressed_inside_ = false;
  bool focused_ = false;
  bool action_pressed_ = false;
};

}  // namespace brem_ui
