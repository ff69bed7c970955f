/*
 * Shows a centred placeholder with a mark, a title, wrapped text and an optional button. Layout
 * gives it one rectangle, and drawing places everything inside and stores where the button went;
 * pointer events and the cursor are then tested against that stored place, so they follow the last
 * frame drawn. A click, a key and both accessibility routes end in the same flag, which the owner
 * has to poll and which is cleared when taken.
 */
#include "brem_ui/widgets/empty_state.hpp"

#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/button.hpp"
#include "shared_text.hpp"

namespace brem_ui {

namespace {
constexpr double kTitleSize = 16;
constexpr double kBodySize = 13;
constexpr double kBodyLine = 20;
constexpr double kButtonSize = 13;
constexpr double kButtonHeight = 34;
constexpr double kMaxTextWidth = 420;
}  // namespace

EmptyState::EmptyState(std::string title, std::string description)
    : title_(std::move(title)), description_(std::move(description)) {}

// Meant for chaining on a temporary. It returns a reference to that same object, so the result
// must be moved into a variable before the full expression ends.
EmptyState&& EmptyState::with_action(std::string label, std::string action_id) && {
  action_label_ = std::move(label);
  action_id_ = std::move(action_id);
  return std::move(*this);
}

EmptyState&& EmptyState::with_icon_size(float px) && {
  // Zero, negative, infinite and NaN sizes are ignored, and the size set before, or the default of
  // 48, stays.
  if (px > 0 && std::isfinite(px)) icon_size_ = px;
  return std::move(*this);
}

// Several presses before a call count as one.
bool EmptyState::take_action_pressed() {
  bool p = action_pressed_;
  action_pressed_ = false;
  return p;
}

// One leaf that fills its space: the tree knows nothing of the mark, text or button. The tree is
// given this object's address.
NodeId EmptyState::build_layout(LayoutTree& tree) {
  NodeId node = tree.new_leaf(Style::fill());
  tree.set_widget(node, this);
  return node;
}

void EmptyState::apply_layout(LayoutTree& tree, NodeId node, Point origin) {
  // A node the tree no longer has leaves the last rectangle in place.
  if (!tree.contains(node)) return;
  const NodeLayout& l = tree.layout(node);
  rect_ = Rect::from_origin_size({origin.x + l.location.x, origin.y + l.location.y}, l.size);
}

std::vector<std::string> EmptyState::wrap(const TextRenderer& text, double size,
                                          double width) const {
  return text.wrap_words(description_, size, width);
}

void EmptyState::draw(Scene& scene, const Affine& transform, TextRenderer& text, const Theme& theme,
                      FrameCtx& /*frame*/) {
  if (rect_.is_empty()) return;
  const Colors& c = theme.colors;
  double icon = icon_size_ ? *icon_size_ : 48;
  // 24 on either side, between 40 and 420 wide: a 300 wide area gives 252, a 1000 wide one 420.
  double width = std::min(kMaxTextWidth, std::max(rect_.width() - 48, 40.0));
  // Measuring and drawing the title must use this same renderer, or it would be off centre.
  const TextRenderer& bold = detail::shared_text(text.family() + " Bold");
  Size title = bold.measure(title_, kTitleSize);
  std::vector<std::string> body = wrap(text, kBodySize, width);
  Size button_label = text.measure(action_label_, kButtonSize);
  // At least 140 wide: a label of 120.5 gives 161.
  double bw = has_action() ? std::max(140.0, std::ceil(button_label.width + 40)) : 0;

  // The height is added up before anything is drawn. The gaps of 20, 8 and 24 return in the
  // drawing below and must be changed in both places. With a title 20 high, two lines of text and
  // a button it comes to 48 + 20 + 20 + 8 + 40 + 24 + 34 = 194.
  double h = icon + 20 + title.height;
  if (!body.empty()) h += 8 + static_cast<double>(body.size()) * kBodyLine;
  if (has_action()) h += 24 + kButtonHeight;
  // Slightly above the middle, where the eye expects a centred block.
  double top = std::round(rect_.y0 + std::max(16.0, (rect_.height() - h) * 0.44));
  double cx = rect_.center().x;

  // The mark: a soft disc with a plus, the gesture the button offers (three
  // dots when there is nothing to do).
  Point ic{std::round(cx), top + icon / 2};
  Color disc = c.accent;
  disc.a = 0.09f;
  scene.fill(FillRule::NonZero, transform, disc, Circle{ic, icon / 2});
  Color ring = c.accent;
  ring.a = 0.22f;
  // Half a unit less in radius, so the outer edge of the stroke meets the edge of the disc.
  scene.stroke(Stroke{1.0}, transform, ring, Circle{ic, icon / 2 - 0.5});
  double arm = icon * 0.16;
  // Grows with the mark: about 1.7 at 48, and 1.5 for marks of 42 or less. The dots below use it
  // as their radius.
  Stroke s{std::max(1.5, icon / 28)};
  if (has_action()) {
    scene.stroke(s, transform, c.accent, Line{{ic.x - arm, ic.y}, {ic.x + arm, ic.y}});
    scene.stroke(s, transform, c.accent, Line{{ic.x, ic.y - arm}, {ic.x, ic.y + arm}});
  } else {
    for (int k = -1; k <= 1; ++k)
      scene.fill(FillRule::NonZero, transform, c.accent, Circle{{ic.x + k * arm, ic.y}, s.width});
  }
  double y = top + icon + 20;

  bold.draw_text(scene, title_, c.ink,
                 transform.pre_translate(std::round(cx - title.width / 2), std::round(y)),
                 kTitleSize, rect_.width() - 16);
  y += title.height;
  if (!body.empty()) {
    y += 8;
    for (const std::string& line : body) {
      // Measured line by line, as every line is centred on its own.
      Size ls = text.measure(line, kBodySize);
      double ly = y + (kBodyLine - ls.height) / 2;
      text.draw_text(scene, line, c.ink_muted,
                     transform.pre_translate(std::round(cx - ls.width / 2), std::round(ly)),
                     kBodySize);
      y += kBodyLine;
    }
  }
  if (has_action()) {
    y += 24;
    // The right and bottom edges are built from the rounded left and top, so rounding cannot
    // change the button's size from frame to frame.
    button_rect_ = {std::round(cx - bw / 2), std::round(y), std::round(cx - bw / 2) + bw,
                    std::round(y) + kButtonHeight};
    widget::button::Button b;
    b.label = action_label_;
    b.rect = button_rect_;
    b.radius = 7;
    b.text_size = kButtonSize;
    b.hovered = hovered_;
    b.style = widget::button::kPrimary;
    b.paint(scene, transform, text, theme);
    if (focused_) {
      // Drawn 2.5 outside the button, and its radius is larger by the same amount: 7 + 2.5 = 9.5.
      scene.stroke(Stroke{1.5}, transform, c.focus_ring,
                   RoundedRect{button_rect_.inset(-2.5, -2.5), 9.5});
    }
  } else {
    // Without an action there is no button, and an old rectangle must not go on being tested.
    button_rect_ = {};
  }
}

void EmptyState::handle_event(const Event& event, EventCtx& ctx) {
  if (!has_action()) return;
  if (auto* mv = std::get_if<PointerMoved>(&event)) {
    pointer_ = ctx.to_logical(mv->position);
    // Moves are not consumed, so other widgets can update their hover state too.
    hovered_ = button_rect_.contains(pointer_);
    return;
  }
  if (auto* pi = std::get_if<PointerInput>(&event)) {
    if (pi->button != PointerButton::Primary) return;
    if (pi->pressed()) {
      // A click counts when press and release are both on the button. Sliding off before the
      // release cancels it, but that release is consumed all the same because the press was.
      pressed_inside_ = button_rect_.contains(pointer_);
      if (pressed_inside_) ctx.consume();
    } else if (pressed_inside_) {
      pressed_inside_ = false;
      if (button_rect_.contains(pointer_)) action_pressed_ = true;
      ctx.consume();
    }
    return;
  }
  if (auto* k = std::get_if<KeyEvent>(&event)) {
    // Keys held with the command modifier are left for shortcuts.
    if (!focused_ || !k->pressed() || ctx.modifiers.command()) return;
    bool activate = k->key.is(NamedKey::Enter) || k->key.is(NamedKey::Space) ||
                    (k->key.character() && *k->key.character() == " ");
    if (activate) {
      action_pressed_ = true;
      ctx.consume();
    }
    return;
  }
  // A press under way is forgotten when focus goes, so a later release does not fire the action.
  if (auto* f = std::get_if<FocusChanged>(&event); f && !f->focused) pressed_inside_ = false;
}

std::optional<CursorShape> EmptyState::cursor_shape(Point pointer) const {
  // Elsewhere no shape is given, which leaves the choice to the caller.
  if (has_action() && button_rect_.contains(pointer)) return CursorShape::Pointer;
  return std::nullopt;
}

std::optional<AccessNode> EmptyState::accessibility() const {
  AccessNode n;
  n.role = Role::Group;
  n.label = title_;
  n.description = description_;
  n.id = AccessId{"empty_state", std::nullopt};
  if (has_action()) {
    AccessNode b;
    b.role = Role::Button;
    b.label = action_label_;
    // perform_semantic_action compares against this same action_id_, so the two must stay in step.
    b.id = AccessId{"empty_state", action_id_};
    b.focusable = true;
    b.focused = focused_;
    n.children.push_back(std::move(b));
  }
  return n;
}

// Sets the flag as a click does and answers true; the action itself runs when the owner takes the
// flag.
bool EmptyState::perform_action(ActionKind kind) {
  if (!has_action() || kind != ActionKind::Activate) return false;
  action_pressed_ = true;
  return true;
}

bool EmptyState::perform_semantic_action(std::string_view id, const SemanticAction& action,
                                         docstore::Document&) {
  // The id must be the button's own. The document is not used, since the action changes nothing in
  // it here.
  if (!has_action() || id != action_id_ || !action.is(ActionKind::Activate)) return false;
  action_pressed_ = true;
  return true;
}

}  // namespace brem_ui
