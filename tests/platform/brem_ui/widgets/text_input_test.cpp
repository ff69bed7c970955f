/*
 * Checks the one-line text input, mostly in a host form with a plain field and a password field. A
 * click gives focus, then typed text, keys or the clipboard change the value, and the result is
 * read from the widget, the painted scene, the accessibility tree or the clipboard. Clicks close
 * together would merge into a double-click, so tests that need separate clicks move the clock on
 * by a second between them.
 */
#include "brem_ui/widgets/text_input.hpp"

#include <gtest/gtest.h>

#include "widget_host.hpp"

namespace brem_test {
namespace {

constexpr Rect kNameBox{20, 240, 320, 268};
constexpr Rect kPasswordBox{340, 240, 620, 268};
// Plain ASCII, so its size in bytes is also the number of bullets expected on screen.
constexpr const char* kSecret = "hunter2 pw";

std::unique_ptr<headless::Driver> form(std::string initial = {}) {
  return make_driver([initial](Host& h) {
    h.show_editor = false;
    // The order of these two calls sets the indexes that input() takes: 0 for the name, 1 for the
    // password.
    h.add_input("name", kNameBox, false, initial);
    h.add_input("password", kPasswordBox, true);
  });
}

TextInput& input(headless::Driver& d, size_t i) {
  return host(d).inputs[i];
}

// A point on the box's middle line, x units in from its left edge.
Point inside(const Rect& box, double x = 40) {
  return {box.x0 + x, box.center().y};
}

// steps is a list separated by bars and played by run_steps: "t:" types the text after it, "k:"
// presses a key, with modifiers joined by a plus sign.
struct InputCase {
  const char* name;
  const char* steps;
  const char* expected;
};

class InputEditing : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputEditing, LeavesExpectedText) {
  auto d = form();
  d->click(inside(kNameBox));
  ASSERT_TRUE(input(*d, 0).is_focused());
  run_steps(*d, GetParam().steps);
  EXPECT_EQ(input(*d, 0).text(), GetParam().expected);
}

// In caret_keys the text grows to ">abc<"; the caret then steps left of the last sign, Backspace
// removes c and Delete removes that sign, leaving ">ab". In word_keys the caret jumps back to the
// start of "one", and Ctrl+Backspace removes "db " before it. The final lambda turns each case's
// name into the test's name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    TextInput, InputEditing,
    ::testing::Values(
        InputCase{"typing", "t:localhost", "localhost"},
        InputCase{"caret_keys", "t:abc|k:Home|t:>|k:End|t:<|k:ArrowLeft|k:Backspace|k:Delete",
                  ">ab"},
        InputCase{"word_keys", "t:db one|k:Ctrl+ArrowLeft|k:Ctrl+Backspace", "one"},
        InputCase{"shift_selection", "t:abcd|k:Shift+ArrowLeft|k:Shift+ArrowLeft|t:X", "abX"},
        InputCase{"select_all", "t:abcd|k:Ctrl+a|t:z", "z"},
        InputCase{"copy_paste", "t:ab|k:Ctrl+a|k:Ctrl+c|k:End|k:Ctrl+v", "abab"},
        InputCase{"cut", "t:ab cd|k:Shift+Home|k:Ctrl+x|k:Ctrl+v|k:Ctrl+v", "ab cdab cd"},
        InputCase{"enter_and_tab_are_the_owners", "t:a|k:Enter|k:Tab|t:b", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextInput, InitialValueAndOneLine) {
  auto d = form("localhost");
  EXPECT_EQ(input(*d, 0).text(), "localhost");
  EXPECT_EQ(input(*d, 0).caret(), 9u);
  // This lands past the end of the short text, so the caret stays at the end and the paste is
  // appended.
  d->click(inside(kNameBox, 200));
  // The carriage return and line feed together give one space and the tab another, while the
  // control character at the end is dropped.
  d->runtime().clipboard().set("a\r\nb\tc\x01");
  press_key(*d, "Ctrl+v");
  EXPECT_EQ(input(*d, 0).text(), "localhosta b c") << "line breaks and tabs become spaces";
}

TEST(TextInput, PointerPlacesTheCaretAndSelects) {
  auto d = form("select one");
  TextInput& in = input(*d, 0);
  d->click(inside(kNameBox, 2));
  EXPECT_EQ(in.caret(), 0u) << "a press at the left edge";
  d->advance(std::chrono::seconds(1));
  d->click(inside(kNameBox, 280));
  EXPECT_EQ(in.caret(), in.text().size()) << "a press past the end";
  d->advance(std::chrono::seconds(1));
  // Drag from the start to the far right selects everything.
  d->move({kNameBox.x0 + 10, kNameBox.center().y});
  d->press();
  // A press 10 units in maps to offset 0, and a point 2 units from the right edge maps to the end,
  // so the drag covers the whole value.
  d->move({kNameBox.x1 - 2, kNameBox.center().y});
  d->release();
  EXPECT_EQ(in.selection(), std::make_pair(size_t{0}, in.text().size()));
  d->advance(std::chrono::seconds(1));
  // A double-click selects the word under the pointer.
  Point word{kNameBox.x0 + 10 + 10, kNameBox.center().y};
  d->click(word);
  d->click(word);
  // Offsets 0 to 6 are "select", without the space after it.
  EXPECT_EQ(in.selection(), std::make_pair(size_t{0}, size_t{6}));
  EXPECT_EQ(d->cursor_at(word), CursorShape::Text);
}

TEST(TextInput, PasswordNeverShowsItsText) {
  auto d = form();
  d->click(inside(kPasswordBox));
  ASSERT_TRUE(input(*d, 1).is_focused());
  d->type(kSecret);
  d->frame();
  TextInput& pw = input(*d, 1);
  EXPECT_EQ(pw.text(), kSecret);
  EXPECT_EQ(pw.text_input_kind(), TextInputKind::Password);

  // The scene: bullets only, one per character.
  std::string bullets;
  for (size_t i = 0; i < std::string(kSecret).size(); ++i) bullets += "\u2022";
  bool saw_bullets = false;
  for (const TextRun* r : d->scene().texts()) {
    EXPECT_EQ(r->text.find("hunter"), std::string::npos);
    EXPECT_EQ(r->text.find("pw"), std::string::npos);
    // A single run must equal the full string of bullets, so the length shows but the characters
    // don't.
    if (r->text == bullets) saw_bullets = true;
  }
  EXPECT_TRUE(saw_bullets);

  // Nor while an input method composes.
  d->send(PreeditEvent{"hunter3", std::nullopt});
  d->frame();
  for (const TextRun* r : d->scene().texts()) EXPECT_EQ(r->text.find("hunter"), std::string::npos);
  // An empty preedit ends the composition, so the steps below work on the committed text alone.
  d->send(PreeditEvent{"", std::nullopt});

  // The accessibility tree: protected, no value.
  auto node = d->find("password");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->is_protected);
  EXPECT_FALSE(node->value);
  auto name = d->find("name");
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->is_protected);
  // The plain field is empty yet still reports a value, which tells it apart from the password
  // field, where the value is missing altogether.
  EXPECT_EQ(name->value, "");

  // The clipboard: neither copy nor cut takes it (and cut deletes nothing).
  d->runtime().clipboard().set("before");
  // Everything is selected first, so that copy and cut would have something to take.
  press_key(*d, "Ctrl+a");
  press_key(*d, "Ctrl+c");
  press_key(*d, "Ctrl+x");
  EXPECT_EQ(d->runtime().clipboard().get(), "before");
  EXPECT_EQ(pw.text(), kSecret);
  // Pasting into it works.
  press_key(*d, "End");
  // End dropped the selection, so the paste is added after the text instead of replacing it.
  press_key(*d, "Ctrl+v");
  EXPECT_EQ(pw.text(), std::string(kSecret) + "before");
}

TEST(TextInput, PasswordHidesWordShapesFromTheCaret) {
  auto d = form();
  d->click(inside(kPasswordBox));
  d->type("ab cd");
  TextInput& pw = input(*d, 1);
  // In a plain field the caret would stop at 3, before "cd", and so give away where the space is.
  press_key(*d, "Ctrl+ArrowLeft");
  EXPECT_EQ(pw.caret(), 0u) << "word motion goes to the ends";
  d->advance(std::chrono::seconds(1));
  Point p{kPasswordBox.x0 + 14, kPasswordBox.center().y};
  d->click(p);
  d->click(p);
  EXPECT_EQ(pw.selection(), std::make_pair(size_t{0}, size_t{5})) << "a double-click takes it all";
}

TEST(TextInput, MaskedWithoutThePasswordKindIsProtectedToo) {
  // Masking alone is enough to withhold the value; the input kind stays SingleLine.
  TextInput in = TextInput::local("pin").with_masked(true).with_initial_value("1234");
  EXPECT_EQ(in.display_text(), "\u2022\u2022\u2022\u2022");
  EXPECT_TRUE(in.accessibility().is_protected);
  EXPECT_FALSE(in.accessibility().value);
  EXPECT_EQ(in.text_input_kind(), TextInputKind::SingleLine);
  docstore::Document doc;
  MemoryClipboard clip;
  // The context carries the clipboard and the modifier state, so with control set the keys below
  // arrive as Ctrl+A and Ctrl+C.
  EventCtx ctx(doc, clip);
  ctx.modifiers.control = true;
  in.set_focused(true);
  in.handle_event(KeyEvent{Key::character("a")}, ctx);
  in.handle_event(KeyEvent{Key::character("c")}, ctx);
  // This clipboard was never written to, so an empty result shows that the copy was refused.
  EXPECT_EQ(clip.get(), std::nullopt);
}

TEST(TextInput, UnfocusedInputTakesNoKeys) {
  auto d = form("x");
  EXPECT_FALSE(d->key_char("a"));
  d->type("yz");
  EXPECT_EQ(input(*d, 0).text(), "x");
  input(*d, 0).set_focused(true);
  input(*d, 0).set_selection(0, 1);
  input(*d, 0).set_focused(false);
  // Losing focus collapses the selection, so both of its ends are now the same offset.
  EXPECT_EQ(input(*d, 0).selection().first, input(*d, 0).selection().second);
}

TEST(TextInput, LongTextScrollsToKeepTheCaretInside) {
  auto d = form();
  d->click(inside(kNameBox));
  // Eight times 23 characters makes 184, far more than fits in a box 300 units wide.
  for (int i = 0; i < 8; ++i) d->type("a long connection name ");
  d->frame();
  TextInput& in = input(*d, 0);
  Rect c = in.caret_rect();
  EXPECT_GE(c.x0, in.rect().x0);
  EXPECT_LE(c.x0, in.rect().x1);
  press_key(*d, "Home");
  d->frame();
  // At offset 0 the text is scrolled all the way back, which puts the caret exactly on the left
  // edge.
  EXPECT_DOUBLE_EQ(in.caret_rect().x0, in.rect().x0);
}

}  // namespace
}  // namespace brem_test
