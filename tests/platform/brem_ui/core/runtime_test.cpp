// The frame engine through the headless driver: event delivery, frame
// order, layout, focus, accessibility and semantic routing.
#include <gtest/gtest.h>

#include <algorithm>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/core/access_json.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/core/wake.hpp"
#include "platform/brem_ui/test_widget.hpp"

using namespace brem_ui;
using brem_test::TestRoot;

namespace {

// A headless driver on the test record, with a borrowed pointer to the root widget it built.
// `root` is set once the constructor returns, even before a first frame, and is valid as long as
// `driver` lives.
struct Fixture {
  TestRoot* root = nullptr;
  std::unique_ptr<headless::Driver> driver;
  explicit Fixture(headless::Options o = {}) {
    driver = std::make_unique<headless::Driver>(brem_test::test_record(&root), std::move(o));
  }
};

headless::Options scaled(double s) {
  headless::Options o;
  o.scale = s;
  return o;
}

// Copies the log entries from index `from` on. Callers pass the log's size taken before the action
// under test, so `from` never exceeds the current size.
std::vector<std::string> since(const std::vector<std::string>& log, size_t from) {
  return {log.begin() + static_cast<long>(from), log.end()};
}

}  // namespace

// Input is given in logical points and arrives multiplied by the scale: (100, 50) at scale 2
// becomes (200, 100). A key call yields two events, down and up, so five calls for input make
// seven events.
TEST(Runtime, EventsReachTheRootInPhysicalPixelsWithModifiers) {
  Fixture f(scaled(2));
  f.driver->frame();
  f.driver->move({100, 50});
  f.driver->key_char("n", Modifiers{.control = true});
  f.driver->key(NamedKey::Enter, Modifiers{.shift = true, .super = true});
  f.driver->wheel_pixels(0, -7);
  f.driver->press(PointerButton::Secondary);

  auto& rx = f.root->received;
  ASSERT_EQ(rx.size(), 7u);  // move, n down/up, Enter down/up, wheel, press
  // `get_if` gives null when the event is of another kind, so the assertion below fails the test
  // before the pointer is used.
  auto* move = std::get_if<PointerMoved>(&rx[0].event);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->position, (Point{200, 100}));
  EXPECT_EQ(rx[0].scale, 2);
  EXPECT_EQ(f.root->pointer, (Point{100, 50}));  // ÷ scale gives back the logical point

  auto* n = std::get_if<KeyEvent>(&rx[1].event);
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->key.character());
  EXPECT_EQ(*n->key.character(), "n");
  EXPECT_TRUE(n->pressed());
  EXPECT_TRUE(rx[1].modifiers.control);
  EXPECT_TRUE(rx[1].modifiers.command());
  EXPECT_FALSE(std::get<KeyEvent>(rx[2].event).pressed());

  EXPECT_TRUE(std::get<KeyEvent>(rx[3].event).key.is(NamedKey::Enter));
  EXPECT_TRUE(rx[3].modifiers.shift && rx[3].modifiers.super && !rx[3].modifiers.control);
  auto* wheel = std::get_if<Wheel>(&rx[5].event);
  ASSERT_TRUE(wheel);
  // Pixel deltas are passed through as given: -7 stays -7 even at scale 2, unlike positions.
  EXPECT_EQ(std::get<PixelDelta>(wheel->delta).dy, -7);
  auto* press = std::get_if<PointerInput>(&rx[6].event);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->button, PointerButton::Secondary);
  // The runtime itself reports the pointer in logical points, whatever the scale.
  EXPECT_EQ(f.driver->runtime().pointer(), (Point{100, 50}));
}

// The driver hands back what the root answered for the event, so a test can tell an event that was
// used from one that was merely delivered.
TEST(Runtime, ConsumedAnswersComeFromTheRoot) {
  Fixture f;
  f.driver->frame();
  EXPECT_TRUE(f.driver->key(NamedKey::Escape));
  EXPECT_FALSE(f.driver->key(NamedKey::Tab));
  EXPECT_TRUE(f.driver->click({300, 105}));   // the child's bar
  EXPECT_FALSE(f.driver->click({300, 300}));  // nothing there
}

TEST(Runtime, FrameOrderIsInputSyncLayoutDraw) {
  Fixture f;
  f.driver->frame();
  // The first frame has no layout yet, so it includes `build_layout`. Later frames have it only
  // with a reason: here the root's own request or a new window size.
  EXPECT_EQ(f.root->log,
            (std::vector<std::string>{"sync_document", "build_layout", "apply_layout", "draw"}));
  // Queued input is delivered first; the tree is not rebuilt without a reason,
  // but apply_layout runs every frame.
  size_t mark = f.root->log.size();
  // Queueing does not deliver. The log gains `handle_event` only when the next frame runs, ahead
  // of that frame's other stages.
  f.driver->runtime().queue(PointerMoved{{5, 5}}, {});
  f.driver->frame();
  EXPECT_EQ(since(f.root->log, mark),
            (std::vector<std::string>{"handle_event", "sync_document", "apply_layout", "draw"}));

  mark = f.root->log.size();
  // The root's flag makes the next frame rebuild the tree, with no input involved.
  f.root->relayout = true;
  f.driver->frame();
  EXPECT_EQ(since(f.root->log, mark),
            (std::vector<std::string>{"sync_document", "build_layout", "apply_layout", "draw"}));

  mark = f.root->log.size();
  f.driver->resize({900, 600});
  f.driver->frame();
  EXPECT_EQ(since(f.root->log, mark),
            (std::vector<std::string>{"sync_document", "build_layout", "apply_layout", "draw"}));
  EXPECT_EQ(f.root->bounds_, (Rect{0, 0, 900, 600}));
  // Frames are counted from 1: the first one, then those after the queued move, the relayout and
  // the resize.
  EXPECT_EQ(f.root->last_frame, 4u);
}

// `settle` returns the number of frames it ran. It runs at least one, since only a frame can show
// whether another is wanted, and stops at its limit if the root keeps asking.
TEST(Runtime, SettleRunsFramesOnlyWhileSomethingAsksForThem) {
  Fixture f;
  EXPECT_EQ(f.driver->settle(), 1u);  // nothing needs a second frame
  EXPECT_TRUE(f.driver->settled());
  EXPECT_EQ(f.root->draws, 1);

  // A root that keeps asking is stopped by the frame limit and reported unsettled.
  f.root->frames_wanted = 1000;
  EXPECT_EQ(f.driver->settle(25), 25u);
  EXPECT_FALSE(f.driver->settled());
  f.root->frames_wanted = 0;
  // The earlier unsettled state does not linger: one frame finds that nothing is wanted any more.
  EXPECT_EQ(f.driver->settle(), 1u);
}

TEST(Runtime, SettleAdvancesTheVirtualClockByTheStep) {
  Fixture f;
  // Must be read after the fixture exists, because the driver installs the virtual clock. A
  // reading of the real clock would make the differences below meaningless.
  time::Instant t0 = time::now();
  f.root->frames_wanted = 1000;
  f.driver->settle(10, std::chrono::milliseconds(20));
  EXPECT_EQ(time::now() - t0, std::chrono::milliseconds(180));  // 9 steps between 10 frames
  // Moves the clock without running frames, on top of the 180 ms already passed: 180 + 2000 =
  // 2180.
  f.driver->advance(std::chrono::seconds(2));
  EXPECT_EQ(time::now() - t0, std::chrono::milliseconds(2180));
}

TEST(Runtime, TheDriverRestoresTheRealClock) {
  {
    // The inner scope destroys the driver, and with it the virtual clock's installation, before
    // the checks that follow.
    Fixture f;
    EXPECT_TRUE(time::installed_virtual_clock());
  }
  EXPECT_FALSE(time::installed_virtual_clock());
  auto a = time::now();
  // `a` was read first, so it cannot be later than this reading if both come from the real steady
  // clock.
  EXPECT_LE(a, time::Clock::now());
}

// A click on the child's bar is enough to move focus there. Focus shows in three places that must
// agree: the child's own flag, the runtime's focused widget, and the kind of text input, which is
// empty until something is focused.
TEST(Runtime, FocusReportsMoveKeyboardFocusBetweenWidgets) {
  Fixture f;
  f.driver->frame();
  EXPECT_FALSE(f.root->child.focused);
  EXPECT_FALSE(f.driver->runtime().text_input_kind());
  f.driver->click({300, 105});
  EXPECT_TRUE(f.root->child.focused);
  EXPECT_EQ(f.driver->runtime().focused_widget(), &f.root->child);
  EXPECT_EQ(f.driver->runtime().text_input_kind(), TextInputKind::MultiLine);
  // The frame context tells painters which node has focus.
  f.driver->frame();
  // Another frame must not drop or move the focus.
  EXPECT_EQ(f.driver->runtime().focused_widget(), &f.root->child);
}

// `cursor_at` asks about a given point, while `cursor` asks about the place the pointer was last
// moved to. No shape is an empty optional, not a default shape.
TEST(Runtime, CursorShapesComeFromTheRootAtThePointer) {
  Fixture f;
  f.driver->frame();
  EXPECT_EQ(f.driver->cursor_at({300, 104}), CursorShape::RowResize);
  EXPECT_EQ(f.driver->cursor_at({20, 60}), CursorShape::Pointer);
  EXPECT_EQ(f.driver->cursor_at({500, 500}), std::nullopt);
  f.driver->move({300, 105});
  EXPECT_EQ(f.driver->cursor(), CursorShape::RowResize);
  EXPECT_EQ(cursor_name(CursorShape::RowResize), "row-resize");
  // Pins the enumerator's number, so inserting or reordering shapes before it fails here.
  EXPECT_EQ(static_cast<int>(CursorShape::RowResize), 30);
}

TEST(Runtime, ClipboardIsReachableFromEvents) {
  Fixture f;
  f.driver->frame();
  EXPECT_FALSE(f.driver->runtime().clipboard().get());
  // The root writes the clipboard while it handles this key, so the text is there as soon as the
  // call returns, without another frame.
  f.driver->key_char("c", Modifiers{.control = true});
  EXPECT_EQ(f.driver->runtime().clipboard().get(), "copied");
}

TEST(Runtime, AccessTreeJoinsTheChildrensNodesToTheRoots) {
  Fixture f;
  f.driver->frame();
  auto tree = f.driver->access_tree();
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->role, Role::Window);
  EXPECT_EQ(tree->bounds, (Rect{0, 0, 1280, 800}));
  // Three nodes from the root itself and one from its child. The child's comes last, so indexes 0
  // to 2 stay the root's own.
  ASSERT_EQ(tree->children.size(), 4u);
  EXPECT_EQ(tree->children[3].role, Role::Splitter);  // the child's own node, appended
  EXPECT_EQ(*tree->children[3].semantic_id(), "test.child.bar");

  // A hidden widget is left out; a root that answers none gives no tree.
  f.root->child.hidden = true;
  // No frame runs between hiding the child and this call, so the tree is gathered when asked for
  // rather than kept from the last frame.
  EXPECT_EQ(f.driver->access_tree()->children.size(), 3u);
  f.root->accessible = false;
  EXPECT_FALSE(f.driver->access_tree());
  // Searching needs a tree, so even an id that was there before is not found.
  EXPECT_FALSE(f.driver->find("test.run"));
}

TEST(Runtime, FindMatchesSemanticOrWidgetIdsInTreeOrder) {
  Fixture f;
  f.driver->frame();
  // The button carries both ids, `test.run` as semantic id and `test.root` as widget id, so either
  // one leads to it.
  EXPECT_EQ(f.driver->find("test.run")->label, "Run query");
  EXPECT_EQ(f.driver->find("test.root")->label, "Run query");  // widget id of the same node
  EXPECT_EQ(f.driver->find("test.status")->role, Role::Status);
  EXPECT_EQ(f.driver->find("test.child.bar")->label, "Child bar");
  EXPECT_FALSE(f.driver->find("test.nothing"));
}

// Actions are routed by the node that carries the id, and the result is the receiving widget's own
// answer: the root accepts Activate on `test.run` and refuses Focus.
TEST(Runtime, SemanticActionsGoToTheWidgetWhoseNodeCarriesTheId) {
  Fixture f;
  f.driver->frame();
  EXPECT_TRUE(f.driver->semantic("test.run", SemanticAction::of(ActionKind::Activate)));
  EXPECT_EQ(f.root->runs, 1);
  EXPECT_FALSE(f.driver->semantic("test.run", SemanticAction::of(ActionKind::Focus)));
  EXPECT_TRUE(f.driver->semantic("test.password", SemanticAction::set_value("s3cret")));
  EXPECT_EQ(f.root->password, "s3cret");

  // The child's id reaches the child, not the root.
  EXPECT_TRUE(f.driver->semantic("test.child.bar", SemanticAction::of(ActionKind::Activate)));
  EXPECT_EQ(f.root->child.semantic_ids, (std::vector<std::string>{"test.child.bar"}));
  EXPECT_EQ(std::count(f.root->semantic_ids.begin(), f.root->semantic_ids.end(), "test.child.bar"),
            0);

  // An id no node carries is offered to the root.
  EXPECT_FALSE(f.driver->semantic("test.unknown", SemanticAction::of(ActionKind::Activate)));
  EXPECT_EQ(f.root->semantic_ids.back(), "test.unknown");
}

// Here the id is the widget's, not a node's. Increment and Decrement both reach the child, which
// refuses the second, so two actions are recorded. Once hidden it is not asked at all, and the
// count stays at 2.
TEST(Runtime, PerformFindsWidgetsByIdAndSkipsHiddenOnes) {
  Fixture f;
  f.driver->frame();
  EXPECT_TRUE(f.driver->action("test.child", ActionKind::Increment));
  EXPECT_FALSE(f.driver->action("test.child", ActionKind::Decrement));
  EXPECT_EQ(f.root->child.actions.size(), 2u);
  EXPECT_FALSE(f.driver->action("test.none", ActionKind::Activate));
  f.root->child.hidden = true;
  EXPECT_FALSE(f.driver->action("test.child", ActionKind::Increment));
  EXPECT_EQ(f.root->child.actions.size(), 2u);
}

TEST(AccessJson, NodesHaveTheAutomationShape) {
  Fixture f;
  f.driver->frame();
  // The tree is an optional and must be present before it is dereferenced. It is here because the
  // root is accessible by default.
  auto j = access_to_json(*f.driver->access_tree());
  EXPECT_EQ(j["role"], "window");
  EXPECT_EQ(j["label"], "Test");
  // A field without a value is written as null instead of being left out, so readers can rely on
  // the same keys in a node. The key list at the end of this test checks that.
  EXPECT_EQ(j["value"], nullptr);
  EXPECT_EQ(j["id"], nullptr);
  EXPECT_EQ(j["bounds"], nlohmann::ordered_json::array({0, 0, 1280, 800}));
  const auto& run = j["children"][0];
  EXPECT_EQ(run["role"], "button");
  EXPECT_EQ(run["id"], "test.root");
  EXPECT_EQ(run["semantic_id"], "test.run");
  EXPECT_EQ(run["states"], nlohmann::ordered_json::array({"focusable"}));
  EXPECT_EQ(run["description"], nullptr);
  EXPECT_EQ(run["checked"], nullptr);
  EXPECT_EQ(run["bounds"], nullptr);
  EXPECT_EQ(j["children"][1]["live"], "polite");
  // A protected node never carries its value.
  EXPECT_EQ(j["children"][2]["value"], nullptr);
  EXPECT_EQ(j["children"][2]["states"], nlohmann::ordered_json::array({"protected"}));
  EXPECT_EQ(j["children"][3]["role"], "splitter");
  EXPECT_EQ(j["children"][3]["value"], "Automatic, 180 pixels");

  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The order is part of the check. `ordered_json` keeps keys as they were inserted, whereas the
  // library's plain `json` would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"role", "label", "description", "value", "id",
                                            "semantic_id", "states", "checked", "expanded", "live",
                                            "set_size", "pos_in_set", "bounds", "children"}));
}

// Role names are joined by hyphens and action names by underscores. The names are not always the
// enumerator split at its capitals: `MultilineTextInput` becomes `multi-line-text-input`.
TEST(AccessJson, RoleAndActionNames) {
  struct Case {
    Role role;
    const char* name;
  } roles[] = {
      {Role::TabList, "tab-list"},           {Role::TabPanel, "tab-panel"},
      {Role::ListItem, "list-item"},         {Role::TreeItem, "tree-item"},
      {Role::ToggleButton, "toggle-button"}, {Role::RadioButton, "radio-button"},
      {Role::TextInput, "text-input"},       {Role::MultilineTextInput, "multi-line-text-input"},
      {Role::Splitter, "splitter"},          {Role::Status, "status"},
      {Role::AlertDialog, "alert-dialog"}};
  for (auto& c : roles) EXPECT_EQ(role_name(c.role), c.name);
  EXPECT_EQ(parse_action_kind("show_menu"), ActionKind::ShowMenu);
  EXPECT_EQ(static_cast<int>(ActionKind::ShowMenu), 10);
  EXPECT_EQ(parse_action_kind("increment"), ActionKind::Increment);
  // Parsing is case-sensitive, and an unknown name gives an empty optional rather than some
  // default action.
  EXPECT_EQ(parse_action_kind("Activate"), std::nullopt);
}

// There is no result to compare: the test passes if both calls return while no event loop is
// running.
TEST(Runtime, WakeAndQuitWithoutALoopDoNothing) {
  wake();
  request_quit();
  SUCCEED();
}
