/*
 * Checks how the status bubble fades, mostly by handing it time points directly so that alpha and
 * needs_frame can be read at any moment without waiting. A poke or a hover brings the bubble up;
 * the countdown to the fade-out runs from the latest poke or from the end of the hover. One test
 * runs it in a host on a virtual clock and looks for its layer in the painted scene, and the last
 * checks the pill's size and text.
 */
#include "brem_ui/widgets/status_bubble.hpp"

#include <gtest/gtest.h>

#include "widget_host.hpp"

namespace brem_test {
namespace {

using std::chrono::milliseconds;

struct Sample {
  int at_ms;
  float alpha;
  bool needs_frame;
};

// Alpha and needs_frame at points of one poke's life: 120 ms fade-in, full
// until 1.9 s after the poke, 300 ms fade-out.
TEST(StatusBubble, OnePokeFadesInHoldsAndFadesOut) {
  StatusBubble b(milliseconds(1900));
  time::Instant t0{std::chrono::seconds(100)};
  EXPECT_EQ(b.alpha(t0), 0.f);
  EXPECT_FALSE(b.needs_frame(t0)) << "never shown: an idle window sleeps";
  b.poke(t0);
  // At 60 ms half of the fade-in is done, and at 2050 ms 150 of the 300 ms fade-out, so both give
  // 0.5. Frames are wanted through the full hold as well, and stop at 2200 ms when the fade ends.
  const Sample samples[] = {
      {0, 0.f, true},    {60, 0.5f, true},   {120, 1.f, true},   {1000, 1.f, true},
      {1900, 1.f, true}, {2050, 0.5f, true}, {2200, 0.f, false}, {5000, 0.f, false},
  };
  for (const Sample& s : samples) {
    time::Instant t = t0 + milliseconds(s.at_ms);
    EXPECT_NEAR(b.alpha(t), s.alpha, 1e-4) << s.at_ms << " ms";
    EXPECT_EQ(b.needs_frame(t), s.needs_frame) << s.at_ms << " ms";
  }
}

TEST(StatusBubble, HoverHoldsItAndLeavingRestartsTheCountdown) {
  StatusBubble b(milliseconds(1900));
  time::Instant t0{std::chrono::seconds(100)};
  b.poke(t0);
  // The hover begins during the hold. Without it the bubble would be gone at 2200 ms.
  b.set_hover(true, t0 + milliseconds(1000));
  EXPECT_EQ(b.alpha(t0 + milliseconds(10000)), 1.f);
  EXPECT_FALSE(b.needs_frame(t0 + milliseconds(10000))) << "held still: no frames";
  // Leaving starts a new 1900 ms hold from this moment: full until 11900 ms, gone at 12200 ms.
  b.set_hover(false, t0 + milliseconds(10000));
  EXPECT_EQ(b.alpha(t0 + milliseconds(11900)), 1.f);
  EXPECT_TRUE(b.needs_frame(t0 + milliseconds(11000)));
  EXPECT_EQ(b.alpha(t0 + milliseconds(12200)), 0.f);
  EXPECT_FALSE(b.needs_frame(t0 + milliseconds(12200)));
}

TEST(StatusBubble, HoverShowsAHiddenBubbleAndPokesDoNotBlink) {
  StatusBubble b(milliseconds(1900));
  time::Instant t0{std::chrono::seconds(100)};
  b.set_hover(true, t0);
  EXPECT_NEAR(b.alpha(t0 + milliseconds(60)), 0.5f, 1e-4);
  EXPECT_EQ(b.alpha(t0 + milliseconds(200)), 1.f);
  // This countdown would hold the bubble until 2100 ms, so the poke at 1000 ms finds it fully
  // shown.
  b.set_hover(false, t0 + milliseconds(200));

  // Poked while fully shown: it stays at 1; poked halfway through the
  // fade-out: it climbs back from where it was.
  b.poke(t0 + milliseconds(1000));
  EXPECT_EQ(b.alpha(t0 + milliseconds(1000)), 1.f);
  // The hold ends 1900 ms after the poke, and 150 ms more is half of the fade-out.
  time::Instant fading = t0 + milliseconds(1000 + 1900 + 150);
  EXPECT_NEAR(b.alpha(fading), 0.5f, 1e-4);
  b.poke(fading);
  EXPECT_NEAR(b.alpha(fading), 0.5f, 1e-4);
  // Climbing from 0.5 takes only 60 ms, the remaining half of the 120 ms fade-in.
  EXPECT_NEAR(b.alpha(fading + milliseconds(60)), 1.f, 1e-4);
  EXPECT_EQ(b.alpha(fading + milliseconds(1900)), 1.f);
}

TEST(StatusBubble, VirtualClockDrivesThePaintedLayer) {
  auto d = make_driver([](Host& h) {
    h.show_editor = false;
    h.show_bubble = true;
  });
  // Gives the alpha of the first layer in the scene, or nothing if there is none. It can stand for
  // the bubble because this host paints no layer before the poke.
  auto layer_alpha = [&]() -> std::optional<float> {
    for (const Scene::Command& c : d->scene().commands())
      if (auto* l = std::get_if<Scene::PushLayer>(&c)) return l->alpha;
    return std::nullopt;
  };
  d->frame();
  EXPECT_EQ(layer_alpha(), std::nullopt) << "not shown before a poke";
  // time::now reads the same virtual clock that advance moves, so the poke and the frames agree on
  // the time.
  host(*d).bubble.poke(time::now());
  d->advance(milliseconds(60));
  d->frame();
  ASSERT_TRUE(layer_alpha());
  EXPECT_NEAR(*layer_alpha(), 0.5f, 1e-4);
  d->advance(milliseconds(1000));
  d->frame();
  EXPECT_EQ(layer_alpha(), 1.f);
  EXPECT_NE(scene_text(*d).find("7 tables"), std::string::npos);
  // Settling runs frames until the bubble is gone, then stops asking.
  size_t frames = d->settle(600, milliseconds(16));
  EXPECT_TRUE(d->settled());
  // At 16 ms a step, more than 30 frames means the bubble kept asking for about half a second or
  // longer.
  EXPECT_GT(frames, 30u);
  EXPECT_EQ(layer_alpha(), std::nullopt);
  EXPECT_FALSE(d->runtime().wants_frame());
}

TEST(StatusBubble, PillSizeFitsTheTextOnWholePixels) {
  TextRenderer text;
  Size s = status_bubble::pill_size(text, "SQLite  \u00b7  ready", 11.5);
  Size t = text.measure("SQLite  \u00b7  ready", 11.5);
  // The pill must leave more than 16 units across and 6 down around the text as padding.
  EXPECT_GT(s.width, t.width + 16);
  EXPECT_GT(s.height, t.height + 6);
  EXPECT_EQ(s.width, std::round(s.width));
  EXPECT_EQ(s.height, std::round(s.height));
  Scene scene;
  status_bubble::draw_pill(scene, {}, text, Theme::light(), Rect{0, 0, s.width, s.height},
                           "SQLite  \u00b7  ready", 11.5);
  ASSERT_EQ(scene.texts().size(), 1u);
  // The rect is exactly pill_size, so finding the whole text shows that the computed size leaves
  // room for it.
  EXPECT_EQ(scene.texts()[0]->text, "SQLite  \u00b7  ready");
  EXPECT_EQ(scene.texts()[0]->size, 11.5);
}

}  // namespace
}  // namespace brem_test
