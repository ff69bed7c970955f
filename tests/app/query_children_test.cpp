// The Query tab's child widgets: the divider's keys, actions, drawing and
// accessibility; the resize menu's items by index and by id; the editor
// wrapper; and both driven through the headless driver as the toolkit does.
#include <optional>
#include <string>
#include <variant>

#include "brem_ui/core/runtime.hpp"
#include "docstore/document.hpp"
#include "support/app_fixture.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::ActionKind;
using brem_ui::Key;
using brem_ui::KeyEvent;
using brem_ui::NamedKey;
using brem_ui::Rect;
using brem_ui::SemanticAction;

using Request = std::optional<QueryHeightRequest>;
// Tests compare whole optionals, so this one matches a divider that has no request at all.
const Request kNone = std::nullopt;
// A positive step grows the editor and a negative one shrinks it. The driver tests further down
// rely on the same 24 when they expect automatic + 24.
const Request kGrow = QueryHeightRequest{QueryHeightRequest::Adjust{24}};
const Request kShrink = QueryHeightRequest{QueryHeightRequest::Adjust{-24}};
const Request kAutomatic = QueryHeightRequest{QueryHeightRequest::Automatic{}};
const Request kMenu = QueryHeightRequest{QueryHeightRequest::OpenMenu{}};

// Somewhere to send events that no document or clipboard matters to.
struct EventPlace {
  docstore::Document doc;
  brem_ui::MemoryClipboard clip;
  // Must stay below doc and clip: members are initialised in the order they are declared, and ctx
  // is built from both.
  brem_ui::EventCtx ctx{doc, clip};
};

// Two fresh dividers get the same key, one focused and one not. The focused one must overwrite its
// earlier request even when the key means nothing; the unfocused one must keep it and return
// false.
TEST(QueryDivider, KeysSetARequestOnlyWhileFocused) {
  struct Case {
    const char* name;
    Key key;
    Request request;
  };
  // A space counts when it arrives as a character key, not as the named key: the first opens the
  // menu, the second returns false and leaves the request empty.
  const Case cases[] = {
      {"ArrowDown grows", Key::named(NamedKey::ArrowDown), kGrow},
      {"ArrowUp shrinks", Key::named(NamedKey::ArrowUp), kShrink},
      {"Home goes back to automatic", Key::named(NamedKey::Home), kAutomatic},
      {"Enter opens the menu", Key::named(NamedKey::Enter), kMenu},
      {"the menu key opens it", Key::named(NamedKey::ContextMenu), kMenu},
      {"the space character opens it", Key::character(" "), kMenu},
      {"a named Space does not", Key::named(NamedKey::Space), kNone},
      {"Tab does nothing", Key::named(NamedKey::Tab), kNone},
      {"End does nothing", Key::named(NamedKey::End), kNone},
      {"ArrowLeft does nothing", Key::named(NamedKey::ArrowLeft), kNone},
      {"a letter does nothing", Key::character("j"), kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryDivider divider;
    divider.focused = true;
    // The seed gives the kNone rows their meaning: after Tab the request has to be empty, so a
    // handler that merely ignored the key would still hold kMenu and fail.
    divider.request = kMenu;  // an earlier one, not yet carried out
    EXPECT_EQ(divider.handle_key(KeyEvent{c.key}), c.request.has_value());
    EXPECT_EQ(divider.request, c.request) << "written in every case";

    QueryDivider unfocused;
    unfocused.request = kShrink;
    EXPECT_FALSE(unfocused.handle_key(KeyEvent{c.key}));
    EXPECT_EQ(unfocused.request, kShrink) << "unfocused, nothing changes";
  }
}

TEST(QueryDivider, EventsConsumeOnlyPressesThatSetARequest) {
  struct Case {
    const char* name;
    brem_ui::Event event;
    bool consumed;
  };
  // A KeyEvent built from a key alone counts as a press. The release names the same ArrowDown, so
  // the element state alone makes the difference. The text row holds the space that opens the menu
  // as a key, yet as text it does nothing.
  const Case cases[] = {
      {"press", KeyEvent{Key::named(NamedKey::ArrowDown)}, true},
      {"release", KeyEvent{Key::named(NamedKey::ArrowDown), brem_ui::ElementState::Released},
       false},
      {"a key without a meaning", KeyEvent{Key::named(NamedKey::Tab)}, false},
      {"text", brem_ui::TextEvent{" "}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryDivider divider;
    divider.focused = true;
    // Made anew for each row, so that consumed cannot carry over from the press in the first row
    // to the rows that expect false.
    EventPlace place;
    divider.handle_event(c.event, place.ctx);
    EXPECT_EQ(place.ctx.consumed, c.consumed);
    EXPECT_EQ(divider.request.has_value(), c.consumed);
  }
}

TEST(QueryDivider, ActionsOfAssistiveTechnology) {
  struct Case {
    ActionKind kind;
    Request request;
  };
  const Case cases[] = {
      {ActionKind::Activate, kMenu},  {ActionKind::ShowMenu, kMenu},
      {ActionKind::Increment, kGrow}, {ActionKind::Decrement, kShrink},
      {ActionKind::Focus, kNone},     {ActionKind::Toggle, kNone},
      {ActionKind::Expand, kNone},    {ActionKind::ScrollIntoView, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(brem_ui::action_kind_name(c.kind));
    QueryDivider divider;  // unfocused: actions come without the focus
    // No row expects kAutomatic, so finding it afterwards would mean perform_action left the
    // request alone. Focus, for instance, must return false and still empty it.
    divider.request = kAutomatic;
    EXPECT_EQ(divider.perform_action(c.kind), c.request.has_value());
    EXPECT_EQ(divider.request, c.request) << "an unknown action clears a waiting request";
  }
}

TEST(QueryDivider, AccessibilityNode) {
  struct Case {
    bool automatic;
    double height;
    const char* value;
  };
  // Heights are written without trailing zeros and without an exponent: 180 has no decimal point,
  // 16.875 keeps its three decimals and 1234567 appears in full.
  const Case cases[] = {
      {true, 180, "Automatic, 180 pixels"},     {false, 184, "Manual, 184 pixels"},
      {false, 212.5, "Manual, 212.5 pixels"},   {true, 0, "Automatic, 0 pixels"},
      {false, 0.1, "Manual, 0.1 pixels"},       {true, 1234567, "Automatic, 1234567 pixels"},
      {false, 16.875, "Manual, 16.875 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    QueryDivider divider;
    divider.automatic = c.automatic;
    divider.height = c.height;
    // Borrowing the automatic flag covers both focus states without another column; the check of
    // n->focused below expects the same flag back.
    divider.focused = c.automatic;
    divider.rect = {8, 100, 400, 110};
    const std::optional<brem_ui::AccessNode> n = divider.accessibility();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->role, brem_ui::Role::Splitter);
    EXPECT_EQ(brem_ui::role_name(n->role), "splitter");
    EXPECT_EQ(n->label, "Query editor height");
    EXPECT_EQ(n->description,
              "Arrow keys resize. Home resets automatic height. Enter opens resize actions.");
    EXPECT_EQ(n->value, c.value);
    EXPECT_TRUE(n->focusable);
    EXPECT_EQ(n->focused, c.automatic);
    ASSERT_NE(n->widget_id(), nullptr);
    EXPECT_EQ(*n->widget_id(), "db.query-divider");
    EXPECT_EQ(n->semantic_id(), nullptr) << "acted on through focus and perform_action";
    EXPECT_EQ(n->bounds, divider.rect) << "where it is painted";
    EXPECT_TRUE(n->children.empty());
  }
  QueryDivider unplaced;
  // A divider without a rect still yields a node, which is why the optional is dereferenced here;
  // the bounds inside it are what is missing.
  EXPECT_FALSE(unplaced.accessibility()->bounds) << "not laid out, not painted";
}

TEST(QueryDivider, DrawsAHairlineAndAGripColouredByFocus) {
  const brem_ui::Theme theme = brem_ui::Theme::light();
  brem_ui::TextRenderer text;
  brem_ui::FrameCtx frame;
  for (bool focused : {false, true}) {
    SCOPED_TRACE(focused);
    QueryDivider divider;
    divider.rect = {8, 300, 808, 310};
    divider.focused = focused;
    brem_ui::Scene scene;
    divider.draw(scene, brem_ui::Affine::identity(), text, theme, frame);
    // Both commands are indexed below, so the count has to stop the test first. The order matters
    // too: the line is filled first and the grip lies over it.
    ASSERT_EQ(scene.commands().size(), 2u);
    const auto* line = std::get_if<brem_ui::Scene::Fill>(&scene.commands()[0]);
    const auto* grip = std::get_if<brem_ui::Scene::Fill>(&scene.commands()[1]);
    ASSERT_TRUE(line && grip);
    EXPECT_EQ(line->color, theme.colors.rule);
    // The rect is 800 by 10 with its centre at (408, 305). The line is 1 high around y 305, from
    // 304.5 to 305.5, and stops 8 short of either side, so x runs from 16 to 800.
    EXPECT_EQ(line->shape, brem_ui::Shape(Rect{16, 304.5, 800, 305.5}));
    EXPECT_EQ(grip->color, focused ? theme.colors.accent : theme.colors.ink_muted);
    // The grip is 48 by 3 around the same centre: 408 - 24 = 384 and 305 - 1.5 = 303.5. A radius
    // of 1.5 is half its height, which makes the ends fully round.
    EXPECT_EQ(grip->shape, brem_ui::Shape(brem_ui::RoundedRect{Rect{384, 303.5, 432, 306.5}, 1.5}));
  }
}

TEST(QueryDivider, RowResizeCursorInsideItsRectOnly) {
  QueryDivider divider;
  divider.rect = {8, 300, 808, 310};
  // The top left corner belongs to the rect, while y 310 does not: 309.9 still gets the cursor and
  // 310 gets none.
  EXPECT_EQ(divider.cursor_shape({8, 300}), brem_ui::CursorShape::RowResize);
  EXPECT_EQ(divider.cursor_shape({807.9, 309.9}), brem_ui::CursorShape::RowResize);
  EXPECT_EQ(divider.cursor_shape({400, 310}), std::nullopt) << "the bottom edge is outside";
  EXPECT_EQ(divider.cursor_shape({7.9, 305}), std::nullopt);
}

TEST(QueryResizeMenu, ItemsByIndexAndById) {
  QueryResizeMenu m;
  ASSERT_EQ(m.menu.item_count(), 3u);
  EXPECT_EQ(m.menu.item_label(0), "Increase query height");
  EXPECT_EQ(m.menu.item_label(1), "Decrease query height");
  EXPECT_EQ(m.menu.item_label(2), "Reset automatic query height");

  struct ByIndex {
    size_t index;
    ActionKind kind;
    std::optional<size_t> chosen;
  };
  // Index 3 is one past the last item and must be refused, not clamped to item 2. Item 1 exists,
  // but Focus and Increment do not choose it.
  const ByIndex by_index[] = {{0, ActionKind::Activate, 0},
                              {2, ActionKind::Activate, 2},
                              {3, ActionKind::Activate, std::nullopt},
                              {1, ActionKind::Focus, std::nullopt},
                              {1, ActionKind::Increment, std::nullopt}};
  for (const ByIndex& c : by_index) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << brem_ui::action_kind_name(c.kind));
    // Opened again for each row because a successful choice closes the menu. After a refused row
    // it is still open, so this call also has to work on an open menu.
    m.menu.open_anchored({100, 200, 500, 210}, {0, 0, 800, 600});
    EXPECT_EQ(m.activate_item(c.index, c.kind), c.chosen.has_value());
    EXPECT_EQ(m.menu.take_chosen(), c.chosen);
    EXPECT_EQ(m.menu.is_open(), !c.chosen) << "a chosen item closes the menu";
  }

  struct ById {
    std::string id;
    SemanticAction action;
    std::optional<size_t> chosen;
  };
  docstore::Document doc;
  // Ids match exactly: one trailing space is enough to be refused, and the menu's own id names no
  // item. A valid id still needs Activate.
  const ById by_id[] = {
      {"db.increase-query-height", SemanticAction::of(ActionKind::Activate), 0},
      {"db.decrease-query-height", SemanticAction::of(ActionKind::Activate), 1},
      {"db.reset-query-height", SemanticAction::of(ActionKind::Activate), 2},
      {"db.reset-query-height", SemanticAction::of(ActionKind::Focus), std::nullopt},
      {"db.reset-query-height", SemanticAction::set_value("x"), std::nullopt},
      {"db.increase-query-height ", SemanticAction::of(ActionKind::Activate), std::nullopt},
      {"db.query-resize-menu", SemanticAction::of(ActionKind::Activate), std::nullopt},
  };
  for (const ById& c : by_id) {
    SCOPED_TRACE(c.id);
    m.menu.open_anchored({100, 200, 500, 210}, {0, 0, 800, 600});
    EXPECT_EQ(m.perform_semantic_action(c.id, c.action, doc), c.chosen.has_value());
    // The empty answers after the three successful rows also show that an earlier choice does not
    // linger: index 2 must not come back when Focus is refused.
    EXPECT_EQ(m.menu.take_chosen(), c.chosen);
  }
  EXPECT_FALSE(m.perform_action(ActionKind::Activate));
}

TEST(QueryResizeMenu, ItemIdsCarryTheItemRectsWhileOpen) {
  QueryResizeMenu m;
  EXPECT_FALSE(m.accessibility()) << "closed";
  EXPECT_TRUE(m.control_action_ids().empty());
  EXPECT_EQ(m.bounds(), Rect{});

  m.menu.open_anchored({100, 200, 500, 210}, {0, 0, 800, 600});
  const std::optional<brem_ui::AccessNode> n = m.accessibility();
  ASSERT_TRUE(n);
  ASSERT_EQ(n->children.size(), 3u);
  const std::vector<brem_ui::ControlAction> controls = m.control_action_ids();
  ASSERT_EQ(controls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const brem_ui::AccessNode& item = n->children[i];
    ASSERT_NE(item.semantic_id(), nullptr);
    // The id array and the menu's labels are parallel: position 0 increases, 1 decreases and 2
    // resets. Reordering one without the other would attach an id to the wrong item.
    EXPECT_EQ(*item.semantic_id(), kResizeMenuItemIds[i]);
    EXPECT_EQ(*item.widget_id(), "db.query-resize-menu");
    EXPECT_EQ(item.label, m.menu.item_label(i));
    EXPECT_EQ(item.bounds, m.menu.item_rect(i));
    EXPECT_EQ(controls[i].id, kResizeMenuItemIds[i]);
    EXPECT_EQ(controls[i].rect, *m.menu.item_rect(i));
    EXPECT_TRUE(m.bounds().contains(controls[i].rect.center()));
  }
  // The search returns a pointer into the node's own children, so the result is compared by
  // address and is valid only as long as n.
  EXPECT_EQ(n->find_semantic("db.decrease-query-height"), &n->children[1]);
}

TEST(QueryEditorChild, PaintsNothingAndHidesWithoutARect) {
  QueryEditorChild child;
  EXPECT_EQ(child.widget_id(), "sql-editor");
  EXPECT_TRUE(child.is_hidden()) << "no rect yet";
  child.code.set_rect({8, 78, 400, 200});
  EXPECT_FALSE(child.is_hidden());
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(child.bounds(), (Rect{8, 78, 400, 200}));

  brem_ui::Scene scene;
  brem_ui::TextRenderer text;
  brem_ui::FrameCtx frame;
  child.draw(scene, brem_ui::Affine::identity(), text, brem_ui::Theme::light(), frame);
  EXPECT_TRUE(scene.empty()) << "the root widget paints it, embedded";

  // Focus is taken away first, so the next call is a real change from unfocused to focused, which
  // just_focused() then reports.
  child.set_focused(false);
  EXPECT_FALSE(child.code.is_focused());
  child.set_focused(true);
  EXPECT_TRUE(child.code.is_focused());
  EXPECT_TRUE(child.code.just_focused());
  EXPECT_EQ(child.text_input_kind(), brem_ui::TextInputKind::MultiLine);
}

// ---- Through the driver, as the toolkit and assistive technology reach them ----

class Children : public CleanEnvironment {};

TEST_F(Children, DividerValueAfterArrowDownReadsTheNewManualHeight) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  // Later heights are measured from this one, taken after the layout has settled, so the test does
  // not depend on the window's size.
  const double automatic = app.editor_rect.height();
  const std::optional<brem_ui::AccessNode> before = d->find("db.query-divider");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->value, app.divider.value_text());
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(before->value->rfind("Automatic, ", 0), 0u) << *before->value;

  // Set directly because the divider ignores keys while unfocused; without it the event would be
  // neither consumed nor turned into a request.
  app.divider.focused = true;
  EventPlace place;
  app.divider.handle_event(KeyEvent{Key::named(NamedKey::ArrowDown)}, place.ctx);
  EXPECT_TRUE(place.ctx.consumed);
  d->frame();  // the synchronisation carries the request out
  const std::optional<brem_ui::AccessNode> after = d->find("db.query-divider");
  ASSERT_TRUE(after);
  char expected[64];
  // %g keeps six significant digits, so the expected text agrees with the divider's for heights
  // that need no more, such as 204 or 212.5.
  std::snprintf(expected, sizeof expected, "Manual, %g pixels", automatic + 24);
  EXPECT_EQ(after->value, expected);
  EXPECT_EQ(app.editor_rect.height(), automatic + 24);

  // Increment from assistive technology grows it the same way.
  EXPECT_TRUE(d->action("db.query-divider", ActionKind::Increment));
  // The action too leaves just a request behind, and the height changes in this frame. The step
  // adds to the manual height: 24 + 24 = 48 above the automatic one.
  d->frame();
  EXPECT_EQ(app.editor_rect.height(), automatic + 48);
  EXPECT_FALSE(d->action("db.query-divider", ActionKind::Focus));
}

TEST_F(Children, ResizeMenuItemsThroughTheDriver) {
  auto d = launch();
  CobbleApp& app = app_of(*d);
  d->settle();
  const double automatic = app.editor_rect.height();
  EXPECT_FALSE(d->find("db.increase-query-height")) << "closed: no items";

  ASSERT_TRUE(d->action("db.query-divider", ActionKind::ShowMenu));
  d->frame();
  ASSERT_TRUE(app.resize_menu.menu.is_open());
  EXPECT_EQ(app.resize_menu.menu.focused_item(), 0u);
  const std::vector<brem_ui::ControlAction> controls = app.control_action_ids();
  ASSERT_EQ(controls.size(), 3u);
  // Anchored to the divider: just below it, within the content.
  EXPECT_GE(app.resize_menu.bounds().y0, app.divider_rect.y1);
  EXPECT_GE(app.resize_menu.bounds().x0, app.content_rect.x0);

  struct Step {
    const char* id;
    double height;
    bool manual;
  };
  // The steps build on one another, so their order matters: up to +24, up to +48, back to +24,
  // then the reset returns to the automatic height and clears the manual flag.
  const Step steps[] = {
      {"db.increase-query-height", automatic + 24, true},
      {"db.increase-query-height", automatic + 48, true},
      {"db.decrease-query-height", automatic + 24, true},
      {"db.reset-query-height", automatic, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.id);
    // The first step uses the menu opened above. Later ones find it closed by the previous choice
    // and reopen it with Activate, which asks for the same menu as ShowMenu.
    if (!app.resize_menu.menu.is_open()) {
      ASSERT_TRUE(d->action("db.query-divider", ActionKind::Activate));
      d->frame();
    }
    const std::optional<brem_ui::AccessNode> item = d->find(s.id);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->bounds);
    EXPECT_TRUE(d->semantic(s.id, SemanticAction::of(ActionKind::Activate)));
    // Choosing an item does not resize anything yet; this frame applies the choice, so the height
    // and the manual flag are read after it.
    d->frame();
    EXPECT_FALSE(app.resize_menu.menu.is_open());
    EXPECT_EQ(app.editor_rect.height(), s.height);
    EXPECT_EQ(app.query_height_manual, s.manual);
    EXPECT_TRUE(app.control_action_ids().empty());
  }
}

}  // namespace
}  // namespace cobble
