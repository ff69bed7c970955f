// A small pill that shows a one-line status for a moment: it fades in when
// poked, stays while the pointer is over it and for a while after the last
// poke or hover, then fades out. Time comes in as instants from the
// toolkit's clock (time::now()), so a virtual clock drives it in tests.
#pragma once

#include <optional>
#include <string_view>

#include "brem_ui/core/time.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui {

class StatusBubble {
 public:
  static constexpr time::Duration kFadeIn = std::chrono::milliseconds(120);
  static constexpr time::Duration kFadeOut = std::chrono::milliseconds(300);

  // `visible_for`: how long the bubble stays fully shown after the last poke
  // or after the pointer left it.
  explicit StatusBubble(time::Duration visible_for = std::chrono::milliseconds(1900));

  // Shows the bubble (again): fades in unless already shown, and restarts
  // the countdown.
  void poke(time::Instant now);
  // Hovering shows the bubble and holds it; leaving starts the countdown.
  void set_hover(bool hovered, time::Instant now);
  bool hovered() const { return hovered_; }

  // Opacity 0..1 at `now`.
  float alpha(time::Instant now) const;
  // True only while the bubble fades or counts down towards fading, so an
  // idle window (bubble hidden, or held by the pointer) sleeps.
  bool needs_frame(time::Instant now) const;

  time::Duration visible_for() const { return visible_for_; }

 private:
  // Opacity of the fade-in alone, and of the fade-out alone.
  double in_fraction(time::Instant now) const;
  double out_fraction(time::Instant now) const;
  void resume_fade_in(time::Instant now);

  time::Duration visible_for_;
  // When the fade-in (re)started; none while never shown.
  std::optional<time::Instant> shown_at_;
  // When the fade-out starts, while not hovered.
  std::optional<time::Instant> hide_at_;
  bool hovered_ = false;
};

namespace status_bubble {

// Outer size of a pill holding `text` at `size` px, in whole pixels.
Size pill_size(const TextRenderer& text, std::string_view status, double size);

// Paints the pill in `pill` with `status` centred in it.
void draw_pill(Scene& scene, const Affine& transform, const TextRenderer& text, const Theme& theme,
               const Rect& pill, std::string_view status, double size);

}  // namespace status_bubble

}  // namespace brem_ui
