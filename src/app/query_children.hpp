// The Query tab's three child widgets: the SQL editor, the bar between the
// editor and the results, and the query-height menu. The root widget owns
// them, lays them out and paints them inside its own painting; the toolkit
// sees them as children for focus, accessibility and control actions.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brem_ui/core/widget.hpp"
#include "brem_ui/widgets/code_editor.hpp"
#include "brem_ui/widgets/context_menu.hpp"

namespace cobble {

// What the divider asks of the editor height; carried out by the root widget
// at its next synchronisation.
struct QueryHeightRequest {
  struct Adjust {
    double delta = 0;  // pixels, positive grows the editor
    bool operator==(const Adjust&) const = default;
  };
  struct Automatic {
    bool operator==(const Automatic&) const = default;
  };
  struct OpenMenu {
    bool operator==(const OpenMenu&) const = default;
  };
  std::variant<Adjust, Automatic, OpenMenu> value;
  bool operator==(const QueryHeightRequest&) const = default;
};

class QueryEditorChild final : public brem_ui::Widget {
 public:
  QueryEditorChild();

  brem_ui::CodeEditor code;
  float last_width = 1.0f;  // the editor width of the last layout

  std::string_view type_name() const override { return "cobble::app::QueryEditorChild"; }
  std::string_view widget_name() const override { return "QueryEditorChild"; }
  std::optional<std::string> widget_id() const override;
  // The root widget sets the editor's rect itself.
  brem_ui::NodeId build_layout(brem_ui::LayoutTree& tree) override;
  void handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) override;
  brem_ui::Size measure(brem_ui::KnownDimensions known, brem_ui::AvailableSpace width,
                        brem_ui::AvailableSpace height) override;
  void apply_layout(brem_ui::LayoutTree&, brem_ui::NodeId, brem_ui::Point) override {}
  // Painted embedded by the root widget.
  void draw(brem_ui::Scene&, const brem_ui::Affine&, brem_ui::TextRenderer&, const brem_ui::Theme&,
            brem_ui::FrameCtx&) override {}
  brem_ui::Rect bounds() const override { return code.rect(); }
  std::optional<brem_ui::CursorShape> cursor_shape(brem_ui::Point pointer) const override {
    return code.cursor_shape(pointer);
  }
  bool is_focusable() const override { return code.is_focusable(); }
  bool is_focused() const override { return code.is_focused(); }
  void set_focused(bool focused) override { code.set_focused(focused); }
  bool is_hidden() const override;
  std::optional<brem_ui::Rect> ime_cursor_rect() const override { return code.ime_cursor_rect(); }
  // None: the window's "SQL query" node stands for the editor, on every tab,
  // with its label, text, focus and the id its actions go by. A second,
  // nameless text node beside it would read as another editor.
  std::optional<brem_ui::AccessNode> accessibility() const override { return std::nullopt; }
  bool perform_action(brem_ui::ActionKind kind) override { return code.perform_action(kind); }
  std::optional<brem_ui::TextInputKind> text_input_kind() const override {
    return brem_ui::TextInputKind::MultiLine;
  }
  bool needs_commit() const override { return code.needs_commit(); }
  void reset_editor_state(brem_ui::EditorResetScope scope) override { code.reset_state(scope); }
  std::optional<brem_ui::EditorState> get_state() const override { return code.get_state(); }
  void set_state(const brem_ui::EditorState& state) override { code.set_state(state); }
  std::optional<brem_ui::TextReview> text_review() const override { return code.text_review(); }
  bool captures_input() const override { return code.captures_input(); }

 private:
  std::optional<brem_ui::NodeId> node_;  // of the last build_layout
};

// The bar between the editor and the results. Its keys and actions only
// record a request; the root widget carries it out.
class QueryDivider final : public brem_ui::Widget {
 public:
  static constexpr double kHeight = 10;

  std::optional<QueryHeightRequest> request;
  brem_ui::Rect rect;
  double height = 0;  // the editor's current height
  bool focused = false;
  bool automatic = true;  // the editor height follows its content

  // Sets `request` from a key press while focused (none for other keys);
  // answers whether a request was set. Unfocused, nothing changes.
  bool handle_key(const brem_ui::KeyEvent& key);
  // "Automatic, 180 pixels", "Manual, 212.5 pixels".
  std::string value_text() const;

  std::string_view type_name() const override { return "cobble::app::QueryDivider"; }
  std::string_view widget_name() const override { return "QueryDivider"; }
  std::optional<std::string> widget_id() const override { return "db.query-divider"; }
  brem_ui::NodeId build_layout(brem_ui::LayoutTree& tree) override;
  void apply_layout(brem_ui::LayoutTree&, brem_ui::NodeId, brem_ui::Point) override {}
  // A hairline across the bar and a grip in its middle.
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform, brem_ui::TextRenderer& text,
            const brem_ui::Theme& theme, brem_ui::FrameCtx& frame) override;
  void handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) override;
  brem_ui::Rect bounds() const override { return rect; }
  std::optional<brem_ui::CursorShape> cursor_shape(brem_ui::Point pointer) const override;
  bool is_focusable() const override { return true; }
  bool is_focused() const override { return focused; }
  void set_focused(bool f) override { focused = f; }
  std::optional<brem_ui::AccessNode> accessibility() const override;
  // Activate and ShowMenu open the menu, Increment and Decrement step the
  // height; any other kind clears the request and answers false.
  bool perform_action(brem_ui::ActionKind kind) override;
};

class QueryResizeMenu final : public brem_ui::Widget {
 public:
  // Item indices of the menu, in the order they are pushed.
  enum Item : size_t { Increase = 0, Decrease = 1, ResetAutomatic = 2 };
  static constexpr double kStep = 24;

  QueryResizeMenu();

  brem_ui::ContextMenu menu;

  std::string_view type_name() const override { return "cobble::app::QueryResizeMenu"; }
  std::string_view widget_name() const override { return "QueryResizeMenu"; }
  std::optional<std::string> widget_id() const override { return "db.query-resize-menu"; }
  brem_ui::NodeId build_layout(brem_ui::LayoutTree& tree) override;
  void apply_layout(brem_ui::LayoutTree&, brem_ui::NodeId, brem_ui::Point) override {}
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform, brem_ui::TextRenderer& text,
            const brem_ui::Theme& theme, brem_ui::FrameCtx& frame) override {
    menu.draw(scene, transform, text, theme, frame);
  }
  void handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) override;
  brem_ui::Rect bounds() const override { return menu.rect(); }
  // Each item's id with its rect; items without a rect are left out.
  std::vector<brem_ui::ControlAction> control_action_ids() const override;
  // The menu's node, its items carrying their ids as semantic ids and their
  // rects as bounds; none while closed.
  std::optional<brem_ui::AccessNode> accessibility() const override;
  bool perform_action(brem_ui::ActionKind) override { return false; }
  // Activating one of the three items clicks it; the choice is carried out
  // by the root widget afterwards.
  bool activate_item(size_t index, brem_ui::ActionKind kind) override;
  bool perform_semantic_action(std::string_view id, const brem_ui::SemanticAction& action,
                               docstore::Document& document) override;

 private:
  std::optional<brem_ui::NodeId> node_;  // of the last build_layout
};

// The control action ids of the menu items, in item order.
inline constexpr const char* kResizeMenuItemIds[] = {
    "db.increase-query-height", "db.decrease-query-height", "db.reset-query-height"};

}  // namespace cobble
