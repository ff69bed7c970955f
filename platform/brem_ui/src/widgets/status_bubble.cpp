/*
 * Works out a status pill's opacity from stored times and draws the pill. poke() and set_hover()
 * set when the bubble began to show and when it starts to hide; alpha() takes the lower of the
 * fade-in and fade-out fractions for a given time, and needs_frame() says whether frames are still
 * wanted. No timer runs here: the caller passes in the current time. pill_size() and draw_pill()
 * share the same padding, so a pill of the measured size has room for its text.
 */
#include "brem_ui/widgets/status_bubble.hpp"

#include <algorithm>
#include <cmath>

#include "brem_ui/render/paint.hpp"

namespace brem_ui {

namespace {
double seconds(time::Duration d) {
  return std::chrono::duration<double>(d).count();
}
constexpr double kPadX = 11;
constexpr double kPadY = 5;
}  // namespace

StatusBubble::StatusBubble(time::Duration visible_for)
    : visible_for_(std::max(visible_for, time::Duration::zero())) {}

double StatusBubble::in_fraction(time::Instant now) const {
  if (!shown_at_ || now <= *shown_at_) return 0;
  return std::min(1.0, seconds(now - *shown_at_) / seconds(kFadeIn));
}

double StatusBubble::out_fraction(time::Instant now) const {
  if (hovered_ || !hide_at_ || now <= *hide_at_) return 1;
  return std::max(0.0, 1.0 - seconds(now - *hide_at_) / seconds(kFadeOut));
}

void StatusBubble::resume_fade_in(time::Instant now) {
  // Fade in from wherever a fade-out left the bubble, so showing it again
  // mid-fade does not blink; a fully shown bubble stays as it is.
  double current = alpha(now);
  if (current >= 1) return;
  // Back-dates the start so the fade-in passes through the current value now: at alpha 0.25,
  // shown_at_ lands a quarter of kFadeIn ago. A bubble not shown yet has alpha 0 and starts at
  // now.
  auto done = std::chrono::duration_cast<time::Duration>(
      std::chrono::duration<double>(current * seconds(kFadeIn)));
  shown_at_ = now - done;
}

float StatusBubble::alpha(time::Instant now) const {
  return static_cast<float>(std::min(in_fraction(now), out_fraction(now)));
}

void StatusBubble::poke(time::Instant now) {
  // Must come before hide_at_ moves: with the new deadline out_fraction() would read 1, and a
  // half-faded bubble would jump to full.
  resume_fade_in(now);
  hide_at_ = now + visible_for_;
}

void StatusBubble::set_hover(bool hovered, time::Instant now) {
  if (hovered == hovered_) return;
  if (hovered) {
    // Runs before hovered_ is set, since hovering forces out_fraction() to 1 and would hide how
    // far the fade-out had come.
    resume_fade_in(now);
    hovered_ = true;
    return;
  }
  hovered_ = false;
  time::Instant until = now + visible_for_;
  // Leaving grants the full visible time again, but a later deadline already set is kept.
  if (!hide_at_ || *hide_at_ < until) hide_at_ = until;
}

bool StatusBubble::needs_frame(time::Instant now) const {
  if (!shown_at_) return false;
  if (in_fraction(now) < 1) return true;  // fading in
  if (hovered_) return false;             // held, nothing moves
  // Counting down or fading out; done once fully faded.
  return out_fraction(now) > 0;
}

namespace status_bubble {

Size pill_size(const TextRenderer& text, std::string_view status, double size) {
  Size s = text.measure(status, size);
  return {std::ceil(s.width + 2 * kPadX), std::ceil(s.height + 2 * kPadY)};
}

void draw_pill(Scene& scene, const Affine& transform, const TextRenderer& text, const Theme& theme,
               const Rect& pill, std::string_view status, double size) {
  if (pill.is_empty()) return;
  double r = pill.height() / 2;
  // A soft two-step shadow lifts the pill off whatever lies below it.
  Color shadow = tokens::colors::BLACK;
  shadow.a = 0.05f;
  scene.fill(FillRule::NonZero, transform, shadow,
             RoundedRect{pill.translated(0, 2).inset(-1, -1), r + 1});
  shadow.a = 0.06f;
  scene.fill(FillRule::NonZero, transform, shadow, RoundedRect{pill.translated(0, 1), r});
  scene.fill(FillRule::NonZero, transform, chrome::shell::panel_ground(theme),
             RoundedRect{pill, r});
  scene.stroke(Stroke{1.0}, transform, chrome::shell::panel_border(theme),
               surface::edge_outline(pill, r));
  Size s = text.measure(status, size);
  double room = std::max(pill.width() - 2 * kPadX, 0.0);
  // Centres the text but never starts it left of the padding. In a pill 100 wide, text of 60
  // starts at 20; text of 200 counts as the 78 of room and starts at 11.
  double x = std::round(pill.x0 + std::max((pill.width() - std::min(s.width, room)) / 2, kPadX));
  double y = std::round(pill.y0 + (pill.height() - s.height) / 2);
  text.draw_text(scene, status, theme.colors.ink, transform.pre_translate(x, y), size, room);
}

}  // namespace status_bubble

}  // namespace brem_ui
