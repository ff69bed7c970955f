/*
 * Drives a ContextMenu with simulated keys and pointer inside a host, and also on its own, to
 * check focus, choice, dismissal, placement and accessibility. The hosted tests start from
 * with_menu, which fills a three-item menu, opens it and runs a frame. A choice is reported twice:
 * the item's callback runs, and the index waits in take_chosen until the host drains it into
 * chosen_items. A bare menu has no host, so the test that clicks its items calls take_chosen
 * itself.
 */
#include "brem_ui/widgets/context_menu.hpp"

#include <gtest/gtest.h>

#include "widget_host.hpp"

namespace brem_test {
namespace {

// Corners in the order x0, y0, x1, y1: a strip 10 units high that leaves 200 units above it and
// 210 below it within the bounds.
constexpr Rect kAnchor{20, 200, 620, 210};
constexpr Rect kWithin{0, 0, 640, 420};

// The item callbacks keep the raw pointer, so clicked must outlive the driver. With null the
// callbacks do nothing.
std::unique_ptr<headless::Driver> with_menu(std::vector<std::string>* clicked = nullptr) {
  auto d = make_driver([clicked](Host& h) {
    // With the editor focused, text that got past the open menu would land in the document, which
    // the typing test expects to stay empty.
    h.editor.set_focused(true);
    for (const char* label :
         {"Increase query height", "Decrease query height", "Reset automatic query height"}) {
      // Capturing label by value is enough, because it points to a string literal that outlives
      // the loop.
      h.menu.push_item(label, [clicked, label] {
        if (clicked) clicked->push_back(label);
      });
    }
  });
  host(*d).menu.open_anchored(kAnchor, kWithin);
  d->frame();
  return d;
}

TEST(ContextMenu, KeyboardPath) {
  std::vector<std::string> clicked;
  auto d = with_menu(&clicked);
  ContextMenu& m = host(*d).menu;
  m.focus_first_action();
  EXPECT_EQ(m.focused_item(), 0u);
  // From item 0 the three steps visit 1, 2 and then 0 again.
  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_EQ(m.focused_item(), 0u) << "wraps past the last item";
  EXPECT_TRUE(d->key(NamedKey::ArrowUp));
  EXPECT_EQ(m.focused_item(), 2u) << "and back past the first";
  // Focus is on item 2 here. Home moves it to 0 and the step down to 1, so Enter chooses 1; had
  // Home done nothing, the step would wrap to 0.
  EXPECT_TRUE(d->key(NamedKey::Home));
  EXPECT_TRUE(d->key(NamedKey::ArrowDown));
  EXPECT_TRUE(d->key(NamedKey::Enter));
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(host(*d).chosen_items, std::vector<size_t>{1});
  EXPECT_EQ(clicked, std::vector<std::string>{"Decrease query height"});
  EXPECT_EQ(m.take_chosen(), std::nullopt) << "the host took it";
}

TEST(ContextMenu, SpaceChoosesAndEscapeDismisses) {
  auto d = with_menu();
  ContextMenu& m = host(*d).menu;
  m.focus_first_action();
  EXPECT_TRUE(d->key_char(" "));
  EXPECT_EQ(host(*d).chosen_items, std::vector<size_t>{0});
  m.open_anchored(kAnchor, kWithin);
  m.focus_first_action();
  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_FALSE(m.is_open());
  // Still only the choice made by Space: Escape closes the menu without choosing.
  EXPECT_EQ(host(*d).chosen_items.size(), 1u);
}

TEST(ContextMenu, WhileOpenTypingDoesNotReachWhatIsBelow) {
  auto d = with_menu();
  d->type("abc");
  // Backspace counts as handled although the menu has no use for it, and neither it nor the
  // letters close the menu.
  EXPECT_TRUE(d->key(NamedKey::Backspace));
  d->frame();
  EXPECT_EQ(doc_text(*d), "");
  EXPECT_TRUE(host(*d).menu.is_open());
}

TEST(ContextMenu, PointerPath) {
  auto d = with_menu();
  ContextMenu& m = host(*d).menu;
  auto r2 = m.item_rect(2);
  ASSERT_TRUE(r2);
  d->move(r2->center());
  EXPECT_EQ(m.focused_item(), 2u) << "hover follows the pointer";
  d->press();
  EXPECT_TRUE(m.is_open()) << "chosen on release";
  d->release();
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(host(*d).chosen_items, std::vector<size_t>{2});

  // Pressed on one item, released on another: nothing.
  m.open_anchored(kAnchor, kWithin);
  d->move(m.item_rect(0)->center());
  d->press();
  d->move(m.item_rect(1)->center());
  d->release();
  EXPECT_TRUE(m.is_open());
  // The earlier choice of item 2 is still recorded, so a size of 1 means this gesture added
  // nothing.
  EXPECT_EQ(host(*d).chosen_items.size(), 1u);

  // A press outside closes it and is used up; the next one reaches the host.
  EXPECT_TRUE(d->click({300, 60}));
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(host(*d).chosen_items.size(), 1u);
  // With the menu closed, no widget claims this point and the click comes back unhandled.
  EXPECT_FALSE(d->click({300, 400}));
}

TEST(ContextMenu, ClickItemAndRects) {
  ContextMenu m;
  m.push_item("One");
  m.push_item("Two");
  EXPECT_EQ(m.item_rect(0), std::nullopt) << "no rect while closed";
  EXPECT_EQ(m.accessibility(), std::nullopt);
  m.open_anchored(kAnchor, kWithin);
  auto r0 = m.item_rect(0), r1 = m.item_rect(1);
  ASSERT_TRUE(r0 && r1);
  EXPECT_EQ(m.item_rect(2), std::nullopt);
  // Items are stacked without a gap: the bottom of one is the top of the next.
  EXPECT_EQ(r0->y1, r1->y0);
  EXPECT_TRUE(m.rect().contains(r0->center()));
  m.click_item(5);
  EXPECT_TRUE(m.is_open()) << "an index past the items does nothing";
  m.click_item(1);
  EXPECT_FALSE(m.is_open());
  EXPECT_EQ(m.take_chosen(), 1u);
  // The first take emptied the slot, so a choice can be read once only.
  EXPECT_EQ(m.take_chosen(), std::nullopt);
}

TEST(ContextMenu, PlacementStaysInsideTheBounds) {
  ContextMenu m;
  m.push_item("Increase query height");
  m.push_item("Decrease query height");
  m.push_item("Reset automatic query height");
  // Room below: under the anchor, centred on it.
  m.open_anchored({100, 100, 300, 110}, kWithin);
  EXPECT_GE(m.rect().y0, 110);
  // The anchor spans x 100 to 300, so its centre is 200.
  EXPECT_NEAR(m.rect().center().x, 200, 1);
  EXPECT_GE(m.rect().width(), ContextMenu::kMinWidth);
  // No room below: above it.
  m.reanchor({100, 380, 300, 390}, kWithin);
  // Only 30 units are left between the anchor's bottom at 390 and the bounds at 420, too few for
  // three items.
  EXPECT_LE(m.rect().y1, 380);
  // Near the right edge: pushed back inside.
  m.reanchor({600, 100, 640, 110}, kWithin);
  // The anchor's centre is x 620, just 20 units from the right edge, so a menu wider than 40 can't
  // stay centred on it.
  EXPECT_LE(m.rect().x1, kWithin.x1);
  EXPECT_GE(m.rect().x0, kWithin.x0);
  // Neither above nor below fits: as much as fits, from the top.
  m.reanchor({0, 40, 640, 50}, {0, 0, 640, 90});
  // The anchor leaves 40 units above it and 40 below it, and the menu then starts at the top of
  // the bounds.
  EXPECT_EQ(m.rect().y0, 0);
  m.close();
  m.reanchor({100, 100, 300, 110}, kWithin);
  EXPECT_FALSE(m.is_open()) << "reanchor never opens";
}

TEST(ContextMenu, AccessibilityNode) {
  auto d = with_menu();
  host(*d).menu.focus_first_action();
  auto node = host(*d).menu.accessibility();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, Role::Menu);
  ASSERT_EQ(node->children.size(), 3u);
  EXPECT_EQ(node->children[0].role, Role::MenuItem);
  EXPECT_EQ(node->children[2].label, "Reset automatic query height");
  EXPECT_TRUE(node->children[0].focused);
  EXPECT_FALSE(node->children[1].focused);
  // Positions count from 1, so the child at index 1 is number 2 of 3.
  EXPECT_EQ(node->children[1].position_in_set, 2u);
  EXPECT_EQ(node->children[1].set_size, 3u);
  EXPECT_EQ(node->children[1].bounds, host(*d).menu.item_rect(1));
}

TEST(ContextMenu, LosingWindowFocusCloses) {
  auto d = with_menu();
  d->window_focus(false);
  EXPECT_FALSE(host(*d).menu.is_open());
}

}  // namespace
}  // namespace brem_test
