#include "app/query_children.hpp"

namespace cobble {

QueryEditorChild::QueryEditorChild()
    : code(brem_ui::CodeEditor::local()
               .with_language(brem_ui::Language::Sql)
               .with_font_size(13.5f)
               .with_indent_width(2)
               .with_id("sql-editor")) {}

std::optional<std::string> QueryEditorChild::widget_id() const {
  return code.id() ? *code.id() : std::string("text_input");
}

brem_ui::NodeId QueryEditorChild::build_layout(brem_ui::LayoutTree& tree) {
  brem_ui::NodeId node = code.build_layout(tree, this);
  const brem_ui::Rect r = code.rect();
  tree.set_style(
      node, brem_ui::Style::fixed(static_cast<float>(r.width()), static_cast<float>(r.height())));
  return node;
}

brem_ui::Size QueryEditorChild::measure(brem_ui::KnownDimensions known,
                                        brem_ui::AvailableSpace width,
                                        brem_ui::AvailableSpace height) {
  return code.measure(known, width, height);
}

bool QueryEditorChild::is_hidden() const {
  return code.rect() == brem_ui::Rect{} || code.is_hidden();
}

brem_ui::NodeId QueryDivider::build_layout(brem_ui::LayoutTree& tree) {
  brem_ui::NodeId node = tree.new_leaf(
      brem_ui::Style::sized(brem_ui::Dimension::percent(1), brem_ui::Dimension::length(10)));
  tree.set_widget(node, this);
  return node;
}

QueryResizeMenu::QueryResizeMenu() {
  // The choice is read from the menu afterwards (take_chosen), so the items
  // need no callbacks of their own.
  menu.push_item("Increase query height");
  menu.push_item("Decrease query height");
  menu.push_item("Reset automatic query height");
}

brem_ui::NodeId QueryResizeMenu::build_layout(brem_ui::LayoutTree& tree) {
  brem_ui::NodeId node = tree.new_leaf(brem_ui::Style{});
  tree.set_widget(node, this);
  return node;
}

std::vector<brem_ui::ControlAction> QueryResizeMenu::control_action_ids() const {
  std::vector<brem_ui::ControlAction> out;
  for (size_t i = 0; i < std::size(kResizeMenuItemIds); ++i) {
    if (auto r = menu.item_rect(i)) out.push_back({kResizeMenuItemIds[i], *r});
  }
  return out;
}

}  // namespace cobble
