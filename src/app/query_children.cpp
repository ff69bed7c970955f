/*
 * Supplies the Query tab's child widgets: the SQL editor, the divider and the divider's resize
 * menu. The editor child and the menu wrap toolkit widgets and forward to them; both remember the
 * node from build_layout, and events that arrive before it are dropped. The divider changes no
 * height itself: keys and accessibility actions leave a request in it, which the root widget
 * carries out along with the menu's choice. Menu items are known by position, shared by labels,
 * ids and clicks.
 */
#include "app/query_children.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "brem_ui/render/paint.hpp"

namespace cobble {

// ---- QueryEditorChild ----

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
  // The size comes from the rectangle the editor already has, so it must be placed before this
  // runs; a 600 by 180 rectangle becomes a fixed 600 by 180 node, replacing the style set by
  // code.build_layout.
  const brem_ui::Rect r = code.rect();
  tree.set_style(
      node, brem_ui::Style::fixed(static_cast<float>(r.width()), static_cast<float>(r.height())));
  node_ = node;
  return node;
}

void QueryEditorChild::handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (node_) code.handle_event(event, ctx, *node_);
}

brem_ui::Size QueryEditorChild::measure(brem_ui::KnownDimensions known,
                                        brem_ui::AvailableSpace width,
                                        brem_ui::AvailableSpace height) {
  return code.measure(known, width, height);
}

bool QueryEditorChild::is_hidden() const {
  return code.rect() == brem_ui::Rect{} || code.is_hidden();
}

// ---- QueryDivider ----

brem_ui::NodeId QueryDivider::build_layout(brem_ui::LayoutTree& tree) {
  brem_ui::NodeId node = tree.new_leaf(brem_ui::Style::sized(
      brem_ui::Dimension::percent(1), brem_ui::Dimension::length(static_cast<float>(kHeight))));
  tree.set_widget(node, this);
  return node;
}

bool QueryDivider::handle_key(const brem_ui::KeyEvent& key) {
  if (!focused) return false;
  using brem_ui::NamedKey;
  std::optional<QueryHeightRequest> r;
  // Down asks for a positive step, which makes the editor taller, and Up for the same step
  // negated.
  if (key.key.is(NamedKey::ArrowDown)) {
    r = QueryHeightRequest{QueryHeightRequest::Adjust{QueryResizeMenu::kStep}};
  } else if (key.key.is(NamedKey::ArrowUp)) {
    r = QueryHeightRequest{QueryHeightRequest::Adjust{-QueryResizeMenu::kStep}};
  } else if (key.key.is(NamedKey::Home)) {
    r = QueryHeightRequest{QueryHeightRequest::Automatic{}};
  } else if (key.key.is(NamedKey::Enter) || key.key.is(NamedKey::ContextMenu) ||
             (key.key.character() && *key.key.character() == " ")) {
    // The space bar arrives as the character; a named Space (from a script
    // or another keyboard mapping) is left alone.
    r = QueryHeightRequest{QueryHeightRequest::OpenMenu{}};
  }
  request = r;
  return r.has_value();
}

void QueryDivider::handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  const auto* key = std::get_if<brem_ui::KeyEvent>(&event);
  // Only a press that produced a request is consumed; releases, other keys and keys met without
  // focus stay available elsewhere.
  if (key && key->pressed() && handle_key(*key)) ctx.consume();
}

std::optional<brem_ui::CursorShape> QueryDivider::cursor_shape(brem_ui::Point pointer) const {
  if (rect.contains(pointer)) return brem_ui::CursorShape::RowResize;
  return std::nullopt;
}

void QueryDivider::draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                        brem_ui::TextRenderer& /*text*/, const brem_ui::Theme& theme,
                        brem_ui::FrameCtx& /*frame*/) {
  const brem_ui::Point c = rect.center();
  scene.fill(brem_ui::FillRule::NonZero, transform, theme.colors.rule,
             brem_ui::Rect{rect.x0 + 8, c.y - 0.5, rect.x1 - 8, c.y + 0.5});
  // The grip is 48 wide and 3 high, so half its smaller side is 1.5 and its ends come out fully
  // round.
  const brem_ui::Rect grip{c.x - 24, c.y - 1.5, c.x + 24, c.y + 1.5};
  const double radius = std::min(std::min(grip.width(), grip.height()) / 2, 1.5);
  scene.fill(brem_ui::FillRule::NonZero, transform,
             focused ? theme.colors.accent : theme.colors.ink_muted,
             brem_ui::RoundedRect{grip, radius});
}

std::string QueryDivider::value_text() const {
  // The shortest decimal that reads back as the same height: 180, 212.5.
  std::array<char, 64> buf{};
  // Fixed notation keeps exponents out of the text. A height whose digits do not fit in the 64
  // characters sets ec and is shown as 0; an automatic 212.5 reads "Automatic, 212.5 pixels".
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), height, std::chars_format::fixed);
  std::string number = ec == std::errc{} ? std::string(buf.data(), end) : std::string("0");
  return (automatic ? "Automatic, " : "Manual, ") + number + " pixels";
}

std::optional<brem_ui::AccessNode> QueryDivider::accessibility() const {
  brem_ui::AccessNode n;
  n.role = brem_ui::Role::Splitter;
  n.label = "Query editor height";
  // This text names keys that handle_key accepts, so both have to change together.
  n.description = "Arrow keys resize. Home resets automatic height. Enter opens resize actions.";
  n.value = value_text();
  // Acted on through focus and perform_action, so no semantic id.
  n.id = brem_ui::AccessId{.widget_id = "db.query-divider", .semantic_id = std::nullopt};
  n.focusable = true;
  n.focused = focused;
  if (!rect.is_empty()) n.bounds = rect;
  return n;
}

// Mirrors the keyboard without asking for focus: Increment matches the Down key, Decrement the Up
// key, and Activate or ShowMenu opens the menu as Enter does. Other kinds leave no request and
// answer false.
bool QueryDivider::perform_action(brem_ui::ActionKind kind) {
  using brem_ui::ActionKind;
  std::optional<QueryHeightRequest> r;
  switch (kind) {
    case ActionKind::Activate:
    case ActionKind::ShowMenu:
      r = QueryHeightRequest{QueryHeightRequest::OpenMenu{}};
      break;
    case ActionKind::Increment:
      r = QueryHeightRequest{QueryHeightRequest::Adjust{QueryResizeMenu::kStep}};
      break;
    case ActionKind::Decrement:
      r = QueryHeightRequest{QueryHeightRequest::Adjust{-QueryResizeMenu::kStep}};
      break;
    default:
      break;
  }
  request = r;
  return r.has_value();
}

// ---- QueryResizeMenu ----

QueryResizeMenu::QueryResizeMenu() {
  // The choice is read from the menu afterwards (take_chosen), so the items
  // need no callbacks of their own.
  menu.push_item("Increase query height");
  // The order matters: an item's position is the index used for its entry in kResizeMenuItemIds,
  // its rectangle and its click.
  menu.push_item("Decrease query height");
  menu.push_item("Reset automatic query height");
}

brem_ui::NodeId QueryResizeMenu::build_layout(brem_ui::LayoutTree& tree) {
  brem_ui::NodeId node = tree.new_leaf(brem_ui::Style{});
  tree.set_widget(node, this);
  node_ = node;
  return node;
}

void QueryResizeMenu::handle_event(const brem_ui::Event& event, brem_ui::EventCtx& ctx) {
  if (node_) menu.handle_event(event, ctx, *node_);
}

std::vector<brem_ui::ControlAction> QueryResizeMenu::control_action_ids() const {
  std::vector<brem_ui::ControlAction> out;
  for (size_t i = 0; i < std::size(kResizeMenuItemIds); ++i) {
    // An item without a rectangle is left out, but the others keep their own ids because the index
    // still runs over the full table.
    if (auto r = menu.item_rect(i)) out.push_back({kResizeMenuItemIds[i], *r});
  }
  return out;
}

std::optional<brem_ui::AccessNode> QueryResizeMenu::accessibility() const {
  std::optional<brem_ui::AccessNode> node = menu.accessibility();
  // All or nothing: if the menu has fewer nodes than there are ids, or one item has no rectangle,
  // no tree is offered rather than a partly identified one.
  if (!node || node->children.size() < std::size(kResizeMenuItemIds)) return std::nullopt;
  for (size_t i = 0; i < std::size(kResizeMenuItemIds); ++i) {
    std::optional<brem_ui::Rect> r = menu.item_rect(i);
    if (!r) return std::nullopt;
    brem_ui::AccessNode& item = node->children[i];
    item.id = brem_ui::AccessId{.widget_id = "db.query-resize-menu",
                                .semantic_id = std::string(kResizeMenuItemIds[i])};
    item.bounds = *r;
  }
  return node;
}

bool QueryResizeMenu::activate_item(size_t index, brem_ui::ActionKind kind) {
  // The index is checked before it reaches the menu; one equal to the table's size is already
  // refused.
  if (kind != brem_ui::ActionKind::Activate || index >= std::size(kResizeMenuItemIds)) {
    return false;
  }
  menu.click_item(index);
  return true;
}

bool QueryResizeMenu::perform_semantic_action(std::string_view id,
                                              const brem_ui::SemanticAction& action,
                                              docstore::Document& /*document*/) {
  if (!action.is(brem_ui::ActionKind::Activate)) return false;
  for (size_t i = 0; i < std::size(kResizeMenuItemIds); ++i) {
    if (id == kResizeMenuItemIds[i]) {
      // Goes through click_item as activate_item does, so the choice is later read from the menu
      // in the same way.
      menu.click_item(i);
      return true;
    }
  }
  return false;
}

}  // namespace cobble
