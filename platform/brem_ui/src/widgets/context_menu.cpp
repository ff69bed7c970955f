/*
 * Places, draws and runs a popup menu of labelled items. Opening works out the menu's rectangle
 * from the items, and drawing, hit tests and accessibility all derive the rows from it, so items
 * have to be added before the menu is opened. The pointer and the keyboard share one active item.
 * Choosing an item records its index, closes the menu and runs its callback; the owner can also
 * collect the index afterwards, once.
 */
#include "brem_ui/widgets/context_menu.hpp"

#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "shared_text.hpp"

namespace brem_ui {

namespace {
constexpr double kTextX = 14;  // label inset from the menu's left edge
constexpr double kTailX = 28;  // room right of the longest label
constexpr double kHighlightInset = 4;
}  // namespace

void ContextMenu::push_item(std::string label, std::function<void()> on_click) {
  items_.push_back({std::move(label), std::move(on_click)});
}

// Sizes the menu to its longest label, centres it on the anchor and prefers the room below, then
// above. No renderer is passed in, so labels are measured with the family that draw last saw.
void ContextMenu::place(Rect anchor, Rect within) {
  const TextRenderer& text = detail::shared_text(family_);
  double widest = 0;
  for (const Item& it : items_) widest = std::max(widest, text.measure(it.label, kTextSize).width);
  double w = std::max(kMinWidth, std::ceil(widest + kTextX + kTailX));
  double h = static_cast<double>(items_.size()) * kItemHeight + 2 * kPad;
  // With no bounds given, the anchor itself is the bound, and the menu gets no wider than it.
  if (within.is_empty()) within = anchor;
  // Bounds win over kMinWidth: in a narrow window the menu shrinks below it.
  w = std::min(w, std::max(within.width(), 0.0));

  double x = std::round(anchor.center().x - w / 2);
  // The upper limit is raised to x0 if need be, because std::clamp is undefined when its limits
  // are crossed.
  x = std::clamp(x, within.x0, std::max(within.x0, within.x1 - w));
  double below = anchor.y1 + kGap, above = anchor.y0 - kGap - h;
  double y;
  if (below + h <= within.y1)
    y = below;
  else if (above >= within.y0)
    y = above;
  else
    y = std::max(within.y0, within.y1 - h);  // neither fits: as much as can show
  y = std::round(y);
  rect_ = {x, y, x + w, y + h};
}

// A fresh opening forgets the active and the pressed item. A choice not yet taken stays.
void ContextMenu::open_anchored(Rect anchor, Rect within) {
  place(anchor, within);
  open_ = true;
  active_.reset();
  pressed_.reset();
}

// Follows an anchor that moved while the menu is up, keeping the active and the pressed item.
void ContextMenu::reanchor(Rect anchor, Rect within) {
  if (open_) place(anchor, within);
}

// For menus opened from the keyboard. Call it after open_anchored, which clears the active item.
void ContextMenu::focus_first_action() {
  if (open_ && !items_.empty()) active_ = 0;
}

void ContextMenu::close() {
  open_ = false;
  active_.reset();
  pressed_.reset();
}

std::optional<Rect> ContextMenu::item_rect(size_t index) const {
  if (!open_ || index >= items_.size()) return std::nullopt;
  double top = rect_.y0 + kPad + static_cast<double>(index) * kItemHeight;
  return Rect{rect_.x0, top, rect_.x1, top + kItemHeight};
}

// Reads item_rect without a test, so the menu must be open. The padding above and below the rows
// belongs to no item.
std::optional<size_t> ContextMenu::item_at(Point p) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (item_rect(i)->contains(p)) return i;
  return std::nullopt;
}

// The menu is closed before the callback runs, so a callback that opens it again is not undone.
// The index is stored even for an item without a callback.
void ContextMenu::click_item(size_t index) {
  if (index >= items_.size()) return;
  chosen_ = index;
  close();
  if (items_[index].on_click) items_[index].on_click();
}

std::optional<size_t> ContextMenu::take_chosen() {
  auto c = chosen_;
  chosen_.reset();
  return c;
}

bool ContextMenu::handle_event(const Event& event, EventCtx& ctx, NodeId /*node*/) {
  if (!open_) return false;
  bool used = false;
  size_t n = items_.size();
  if (auto* mv = std::get_if<PointerMoved>(&event)) {
    // Kept for the button events below, which are judged by the last move. Off the items the
    // active one stays, so the arrow keys carry on from it.
    pointer_ = ctx.to_logical(mv->position);
    if (auto i = item_at(pointer_)) active_ = i;
    // Moves are left to others (hover states below the menu).
  } else if (auto* pi = std::get_if<PointerInput>(&event)) {
    used = true;
    if (pi->pressed()) {
      if (!rect_.contains(pointer_)) {
        close();  // a press outside dismisses, and goes no further
      } else {
        pressed_ = item_at(pointer_);
      }
    } else if (pi->button == PointerButton::Primary || pi->button == PointerButton::Secondary) {
      auto at = item_at(pointer_);
      // A release over the item that was pressed chooses it.
      if (at && pressed_ && *at == *pressed_) click_item(*at);
      pressed_.reset();
    }
  } else if (auto* k = std::get_if<KeyEvent>(&event)) {
    // Releases and keys without a meaning here are used up too, so they do not reach what lies
    // below.
    used = true;
    if (k->pressed() && n > 0) {
      if (k->key.is(NamedKey::ArrowDown) || k->key.is(NamedKey::Tab)) {
        active_ = active_ ? (*active_ + 1) % n : 0;
      } else if (k->key.is(NamedKey::ArrowUp)) {
        // n is added before the subtraction to keep the unsigned index from wrapping: with three
        // items, 0 goes to (0 + 3 - 1) % 3 = 2.
        active_ = active_ ? (*active_ + n - 1) % n : n - 1;
      } else if (k->key.is(NamedKey::Home) || k->key.is(NamedKey::PageUp)) {
        active_ = 0;
      } else if (k->key.is(NamedKey::End) || k->key.is(NamedKey::PageDown)) {
        active_ = n - 1;
      } else if (k->key.is(NamedKey::Enter) || k->key.is(NamedKey::Space) ||
                 (k->key.character() && *k->key.character() == " ")) {
        if (active_) click_item(*active_);
      } else if (k->key.is(NamedKey::Escape)) {
        close();
      }
    }
  } else if (std::holds_alternative<TextEvent>(event) ||
             std::holds_alternative<PreeditEvent>(event)) {
    used = true;  // nothing typed while the menu is up reaches what lies below
  } else if (auto* f = std::get_if<FocusChanged>(&event)) {
    // Closes the menu but leaves the event unused, so others still learn of the focus change.
    if (!f->focused) close();
  }
  if (used) ctx.consume();
  return used;
}

void ContextMenu::draw(Scene& scene, const Affine& transform, TextRenderer& text,
                       const Theme& theme, FrameCtx& /*frame*/) {
  if (!open_) return;
  // Remembered for the next placement; the rectangle drawn now is not measured again.
  if (text.family() != family_) family_ = text.family();
  const Colors& c = theme.colors;
  constexpr double r = 8;
  // Two soft shadow steps, then the panel and its hairline.
  Color shadow = tokens::colors::BLACK;
  shadow.a = 0.045f;
  scene.fill(FillRule::NonZero, transform, shadow,
             RoundedRect{rect_.translated(0, 6).inset(-3, -2), r + 3});
  shadow.a = 0.07f;
  scene.fill(FillRule::NonZero, transform, shadow,
             RoundedRect{rect_.translated(0, 1.5).inset(-0.5, -0.5), r + 0.5});
  scene.fill(FillRule::NonZero, transform, chrome::shell::panel_ground(theme),
             RoundedRect{rect_, r});
  scene.stroke(Stroke{1.0}, transform, chrome::shell::panel_border(theme),
               surface::edge_outline(rect_, r));
  // One height for all rows, taken from a sample with a capital and a descender, so labels sit
  // alike whatever letters they hold.
  Size ag = text.measure("Ag", kTextSize);
  for (size_t i = 0; i < items_.size(); ++i) {
    Rect ir = *item_rect(i);
    if (active_ && *active_ == i) {
      Color wash = c.accent;
      wash.a = 0.12f;
      scene.fill(FillRule::NonZero, transform, wash, RoundedRect{ir.inset(kHighlightInset, 1), 5});
    }
    double y = std::round(ir.y0 + (kItemHeight - ag.height) / 2);
    text.draw_text(scene, items_[i].label, c.ink, transform.pre_translate(rect_.x0 + kTextX, y),
                   kTextSize, rect_.width() - kTextX - 8);
  }
}

std::optional<AccessNode> ContextMenu::accessibility() const {
  if (!open_) return std::nullopt;
  AccessNode menu;
  menu.role = Role::Menu;
  menu.bounds = rect_;
  uint32_t n = static_cast<uint32_t>(items_.size());
  for (uint32_t i = 0; i < n; ++i) {
    AccessNode item;
    item.role = Role::MenuItem;
    item.label = items_[i].label;
    item.focusable = true;
    // Follows the active item, whether the pointer or a key set it.
    item.focused = active_ && *active_ == i;
    item.set_size = n;
    // Counted from 1: the first of three items is 1 of 3.
    item.position_in_set = i + 1;
    item.bounds = item_rect(i);
    menu.children.push_back(std::move(item));
  }
  return menu;
}

}  // namespace brem_ui
