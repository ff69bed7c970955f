/*
 * Queues short messages and paints the front one as a card near the bottom of the window until it
 * is dismissed or withdrawn. A primary click on the cross and the semantic Activate action both
 * end in dismiss, which uncovers the next message. draw_overlay leaves the cross's rectangle in
 * close_, and handle_event tests the last pointer position against it, so a click can hit only
 * after a frame has drawn the card.
 */
#include "brem_ui/services/notice_bar.hpp"

#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"
#include "overlay_kit.hpp"

namespace brem_ui {

namespace {
constexpr std::string_view kWidgetId = "brem.notice";
constexpr std::string_view kDismissId = "brem.notice.dismiss";
}  // namespace

void NoticeBar::post(std::string text, Tone tone) {
  // Notices are compared by text alone, so a repeat in another tone is dropped and the first tone
  // stays.
  for (const Notice& n : notices_)
    if (n.text == text) return;  // already waiting
  notices_.push_back({std::move(text), tone});
}

void NoticeBar::withdraw(std::string_view text) {
  for (auto it = notices_.begin(); it != notices_.end(); ++it) {
    if (it->text != text) continue;
    // Only the front notice is painted, so the close box goes stale just when that one leaves.
    if (it == notices_.begin()) close_ = {};
    notices_.erase(it);
    return;
  }
}

void NoticeBar::dismiss() {
  if (!notices_.empty()) notices_.pop_front();
  // Until the next frame sets the box again, a second click cannot dismiss a notice that has not
  // been drawn yet.
  close_ = {};
}

bool NoticeBar::handle_event(Runtime& runtime, const Event& event, const Modifiers&) {
  if (auto* m = std::get_if<PointerMoved>(&event)) {
    // Dividing by the scale gives the units draw_overlay lays out in: 300 at scale 2 becomes 150.
    double s = runtime.scale_factor();
    pointer_ = {m->position.x / s, m->position.y / s};
    return false;
  }
  if (auto* b = std::get_if<PointerInput>(&event)) {
    if (!notices_.empty() && b->pressed() && b->button == PointerButton::Primary &&
        close_.contains(pointer_)) {
      dismiss();
      return true;
    }
  }
  return false;
}

void NoticeBar::draw_overlay(Runtime& runtime, Scene& scene, const Affine& t) {
  close_ = {};
  if (notices_.empty()) return;
  const Notice& n = notices_.front();
  const Theme& theme = runtime.theme();
  const Colors& c = theme.colors;
  TextRenderer& text = runtime.text();
  Size win = runtime.window_size();
  // A window 1000 wide gives a card of 720 at x 140; one 400 wide gives 368 at x 16. Below 272 the
  // width stays 240.
  double w = std::min(720.0, std::max(240.0, win.width - 32));
  double text_w = w - 44 - 44;
  std::vector<std::string> lines = detail::wrap(text, n.text, 12.5, text_w, 4);
  double h = 24 + lines.size() * 18;
  double x0 = std::round((win.width - w) / 2);
  double y0 = std::round(win.height - 16 - h);
  Rect card{x0, y0, x0 + w, y0 + h};
  chrome::shell::floating_card(scene, t, card, theme, 10);
  Color dot = n.tone == Tone::Error ? c.error : c.info;
  scene.fill(FillRule::NonZero, t, dot, Circle{{x0 + 22, y0 + 12 + 9}, 4});
  for (size_t i = 0; i < lines.size(); ++i)
    detail::text_at(scene, text, t, lines[i], c.ink, {x0 + 38, y0 + 12 + i * 18}, 12.5, text_w);
  close_ = Rect{x0 + w - 36, y0 + 8, x0 + w - 12, y0 + 32};
  if (close_.contains(pointer_))
    scene.fill(FillRule::NonZero, t, paint::with_alpha(c.tint, 18), RoundedRect{close_, 6});
  Point m = close_.center();
  Stroke s{1.5};
  scene.stroke(s, t, c.ink_muted, Line{{m.x - 4.5, m.y - 4.5}, {m.x + 4.5, m.y + 4.5}});
  scene.stroke(s, t, c.ink_muted, Line{{m.x + 4.5, m.y - 4.5}, {m.x - 4.5, m.y + 4.5}});
}

std::optional<AccessNode> NoticeBar::accessibility(const Runtime&) const {
  if (notices_.empty()) return std::nullopt;
  AccessNode s;
  s.role = Role::Status;
  s.label = notices_.front().text;
  s.live = Live::Polite;
  s.id = AccessId{std::string(kWidgetId), std::nullopt};
  AccessNode close;
  close.role = Role::Button;
  close.label = "Dismiss";
  close.focusable = true;
  close.id = AccessId{std::string(kWidgetId), std::string(kDismissId)};
  s.children.push_back(std::move(close));
  return s;
}

bool NoticeBar::perform_semantic_action(Runtime&, std::string_view id, const SemanticAction& a) {
  if (id != kDismissId || notices_.empty() || !a.is(ActionKind::Activate)) return false;
  dismiss();
  return true;
}

}  // namespace brem_ui
