/*
 * Exercises an empty-state panel with one action button inside a host, then the button painter and
 * the flap's progress limits on their own. Activating the button raises a flag in the panel, and
 * taking the flag clears it. After pointer and key events the host takes it at once and counts it
 * in empty_presses; after semantic and widget actions it is still there for the test to take.
 */
#include "brem_ui/widgets/empty_state.hpp"

#include <gtest/gtest.h>

#include "brem_ui/widgets/button.hpp"
#include "brem_ui/widgets/flap.hpp"
#include "widget_host.hpp"

namespace brem_test {
namespace {

// Hides the editor so the panel stands alone. The action id given here is the semantic id that
// later tests use to find and activate the button.
std::unique_ptr<headless::Driver> empty_host() {
  auto d = make_driver([](Host& h) {
    h.show_editor = false;
    h.empty.emplace(EmptyState("No connection yet",
                               "Connect to a PostgreSQL, MySQL or SQLite database to browse its "
                               "schema and run queries.")
                        .with_action("New connection", "db.new-connection")
                        .with_icon_size(56));
  });
  d->frame();
  return d;
}

// Needs a driver from empty_host, because the dereference requires that the optional panel has
// been set.
EmptyState& empty(headless::Driver& d) {
  return *host(d).empty;
}

TEST(EmptyState, ButtonClickRaisesTheFlagOnce) {
  auto d = empty_host();
  Rect b = empty(*d).button_rect();
  // Later steps aim at the centre of this rect, which means nothing if the rect is empty, so the
  // test stops here in that case.
  ASSERT_FALSE(b.is_empty());
  EXPECT_TRUE(empty(*d).rect().contains(b.center()));
  EXPECT_TRUE(d->click(b.center()));
  EXPECT_EQ(host(*d).empty_presses, 1) << "the host read and cleared it";
  EXPECT_FALSE(empty(*d).take_action_pressed());
  EXPECT_EQ(d->cursor_at(b.center()), CursorShape::Pointer);
  EXPECT_EQ(d->cursor_at({5, 5}), std::nullopt);
}

TEST(EmptyState, OnlyAPressAndReleaseOnTheButtonCount) {
  auto d = empty_host();
  Rect b = empty(*d).button_rect();
  EXPECT_FALSE(d->click({5, 5}));
  d->move(b.center());
  d->press();
  d->move({5, 5});
  d->release();  // dragged off before letting go
  d->move(b.center());
  d->release();  // a release without a press on it
  // A secondary click is the fourth attempt that must not count, after the click elsewhere, the
  // drag off the button and the release without a press.
  d->click(b.center(), PointerButton::Secondary);
  EXPECT_EQ(host(*d).empty_presses, 0);
}

TEST(EmptyState, KeyboardSemanticAndWidgetActivation) {
  auto d = empty_host();
  d->key(NamedKey::Enter);
  EXPECT_EQ(host(*d).empty_presses, 0) << "keys only while focused";
  empty(*d).set_focused(true);
  d->key(NamedKey::Enter);
  d->key_char(" ");
  // One press from Enter and one from Space.
  EXPECT_EQ(host(*d).empty_presses, 2);
  d->key(NamedKey::Enter, Modifiers{.control = true});
  EXPECT_EQ(host(*d).empty_presses, 2) << "Control+Enter is a shortcut, not a press";

  EXPECT_TRUE(d->semantic("db.new-connection", SemanticAction::of(ActionKind::Activate)));
  EXPECT_TRUE(empty(*d).take_action_pressed());
  // The button answers to Activate and turns Toggle down, so no flag is left over for the next
  // check.
  EXPECT_FALSE(d->semantic("db.new-connection", SemanticAction::of(ActionKind::Toggle)));
  // The same flag can be raised through the panel's own id instead of the button's semantic id.
  EXPECT_TRUE(d->action("empty_state", ActionKind::Activate));
  EXPECT_TRUE(empty(*d).take_action_pressed());
}

TEST(EmptyState, AccessibilityAndPainting) {
  auto d = empty_host();
  auto node = d->find("empty_state");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, Role::Group);
  EXPECT_EQ(node->label, "No connection yet");
  ASSERT_EQ(node->children.size(), 1u);
  EXPECT_EQ(node->children[0].role, Role::Button);
  EXPECT_EQ(node->children[0].label, "New connection");
  ASSERT_TRUE(node->children[0].semantic_id());
  EXPECT_EQ(*node->children[0].semantic_id(), "db.new-connection");

  // The description wraps into centred lines that stay inside the rect.
  Rect r = empty(*d).rect();
  size_t lines = 0;
  std::string joined;
  for (const TextRun* t : d->scene().texts()) {
    EXPECT_GE(t->origin().x, r.x0);
    EXPECT_LE(t->origin().x + t->extent.width, r.x1);
    if (t->text != "No connection yet" && t->text != "New connection") {
      ++lines;
      // Joins the wrapped lines with single spaces, so the result equals the description only if
      // wrapping lost nothing but the space at each break.
      joined += (joined.empty() ? "" : " ") + t->text;
    }
  }
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(joined, empty(*d).description());
}

TEST(EmptyState, WithoutAnActionThereIsNoButton) {
  EmptyState e("Nothing here", "Yet.");
  EXPECT_FALSE(e.is_focusable());
  EXPECT_FALSE(e.perform_action(ActionKind::Activate));
  EXPECT_TRUE(e.accessibility()->children.empty());
}

// ---- The button painter and the flap ----

TEST(ButtonPainter, StylesAndHover) {
  Theme theme = Theme::light();
  TextRenderer text;
  using widget::button::Button;
  struct Case {
    uint8_t style;
    Color rest;
  };
  // The last case, style 7, is expected to rest on the same fill as the secondary style.
  const Case cases[] = {{widget::button::kSecondary, theme.colors.control_fill},
                        {widget::button::kPrimary, theme.colors.accent},
                        {widget::button::kDanger, theme.colors.error},
                        {7, theme.colors.control_fill}};
  for (const Case& c : cases) {
    Button b{"Run", {10, 10, 86, 42}, 6, 12, false, c.style};
    EXPECT_EQ(b.fill(theme), c.rest) << int(c.style);
    Button hb = b;
    hb.hovered = true;
    EXPECT_NE(hb.fill(theme), b.fill(theme)) << "hover shows, style " << int(c.style);
    // A fresh scene for each style, so exactly one text run is expected and index 0 is this
    // button's label.
    Scene scene;
    b.paint(scene, {}, text, theme);
    ASSERT_EQ(scene.texts().size(), 1u);
    const TextRun& label = *scene.texts()[0];
    EXPECT_EQ(label.text, "Run");
    EXPECT_EQ(label.size, 12);
    // The button spans 10 to 86 across and 10 to 42 down, so its centre is (48, 26), and the
    // middle of the label must fall within 1 unit of it.
    EXPECT_NEAR(label.origin().x + label.extent.width / 2, 48, 1) << "centred";
    EXPECT_NEAR(label.origin().y + label.extent.height / 2, 26, 1);
  }
  Button primary{"Save", {0, 0, 76, 32}, 6, 12.5, false, widget::button::kPrimary};
  // The label colour follows from the fill: it is the first colour the theme pairs with an accent
  // surface.
  EXPECT_EQ(primary.label_color(theme), theme.colors.on_surface(theme.colors.accent).first);
  Button tiny{"A very long label", {0, 0, 40, 20}, 6, 12, false, 0};
  Scene scene;
  tiny.paint(scene, {}, text, theme);
  // The button is 40 units wide, so the long label must be kept within that width instead of
  // spilling over the edges.
  EXPECT_LE(scene.texts()[0]->extent.width, 40);
}

TEST(Flap, RevealAndSlideFollowTheProgressWithinBounds) {
  // Each pair is a progress and the value expected from both reveal and slide. Values outside 0 to
  // 1 are held at the nearer end, so 1.5 gives 1 and -0.2 gives 0. NaN is neither below 0 nor
  // above 1, so a plain range check would let it through; it has to come out as 0.
  const double cases[][2] = {{0, 0}, {0.25, 0.25}, {1, 1}, {1.5, 1}, {-0.2, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    FlapState f;
    f.progress = c[0];
    EXPECT_DOUBLE_EQ(f.reveal(), c[1]) << c[0];
    EXPECT_DOUBLE_EQ(f.slide(), c[1]) << c[0];
  }
}

}  // namespace
}  // namespace brem_test
