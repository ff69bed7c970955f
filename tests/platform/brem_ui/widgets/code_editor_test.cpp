/*
 * Drives the code editor through a headless window with typed text, keys, pointer and wheel, then
 * compares the bound document's text, the editor's caret, selection and scroll, and the runs drawn
 * in the scene. Edits go from the editor into the document, and other writers' changes come back
 * the same way, so many tests look at both sides. A frame is run where a change made outside the
 * editor has to be taken up, or where drawing is looked at. The tests near the end also call the
 * lexer directly, passing it a state that carries an open comment or quote from one line to the
 * next.
 */
#include "brem_ui/widgets/code_editor.hpp"

#include <gtest/gtest.h>

#include "docstore/text_diff.hpp"
#include "widget_host.hpp"

namespace brem_test {
namespace {

// Editing sequences, each from an empty document, and the text they leave
// in the document object the editor is bound to.
struct EditCase {
  const char* name;
  // Steps are separated by "|": "t:" types what follows it, "k:" presses the named key with its
  // modifiers. A newline inside typed text breaks the line, so "t:ab\ncd" leaves two lines.
  const char* steps;
  const char* expected;
};

// Holds no state: the test body makes a new driver for each case, so clipboard and undo history
// start afresh and cases can run in any order.
class EditingSequence : public ::testing::TestWithParam<EditCase> {};

// The same text is expected in the document and in the editor, because an edit could show in one
// without reaching the other. needs_commit() must be false as well: nothing typed may still be
// waiting to be written.
TEST_P(EditingSequence, LeavesExpectedTextInTheDocument) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, GetParam().steps);
  EXPECT_EQ(doc_text(*d), GetParam().expected);
  EXPECT_EQ(host(*d).editor.text(), GetParam().expected);
  EXPECT_FALSE(host(*d).editor.needs_commit());
}

// Offsets in word_motion_and_word_delete: two word moves take the caret from 18 to 17 to 12, and
// the word delete removes bytes 7 to 12, "name ". Undo splits typing before a space, so "select 1"
// goes back to "select" and then to nothing, while a run of backspaces is one step. Tab inserts
// spaces up to a multiple of two: one after "abc", two at a line's start. Indenting skips the
// empty line. Vertical moves remember column 6 across the one-character line. A base and its
// combining mark are erased together.
INSTANTIATE_TEST_SUITE_P(
    Editor, EditingSequence,
    ::testing::Values(
        EditCase{"typing", "t:SELECT 1", "SELECT 1"},
        EditCase{"backspace_and_delete", "t:abcd|k:ArrowLeft|k:ArrowLeft|k:Backspace|k:Delete",
                 "ad"},
        EditCase{"word_motion_and_word_delete",
                 "t:select name from t|k:Ctrl+ArrowLeft|k:Ctrl+ArrowLeft|k:Ctrl+Backspace",
                 "select from t"},
        EditCase{"ctrl_delete_forward", "t:select name from t|k:Home|k:Ctrl+Delete",
                 " name from t"},
        EditCase{"typing_replaces_selection", "t:select a|k:Shift+ArrowLeft|t:b", "select b"},
        EditCase{"select_all_then_type", "t:abc|k:Ctrl+a|t:x", "x"},
        EditCase{"home_goes_to_first_non_blank", "t:  abc|k:Home|t:x", "  xabc"},
        EditCase{"second_home_goes_to_column_zero", "t:  abc|k:Home|k:Home|t:x", "x  abc"},
        EditCase{"shift_end_selects_to_line_end", "t:ab\ncd|k:Ctrl+Home|k:Shift+End|t:X", "X\ncd"},
        EditCase{"cut_and_paste_move_a_word",
                 "t:one two|k:Ctrl+Shift+ArrowLeft|k:Ctrl+x|k:Home|k:Ctrl+v|t: ", "two one "},
        EditCase{"copy_and_paste_duplicate", "t:ab|k:Ctrl+a|k:Ctrl+c|k:End|k:Ctrl+v", "abab"},
        EditCase{"copy_without_selection_keeps_clipboard",
                 "t:ab|k:Ctrl+a|k:Ctrl+c|k:End|k:Ctrl+c|k:Ctrl+v", "abab"},
        EditCase{"undo_takes_back_a_word", "t:select 1|k:Ctrl+z", "select"},
        EditCase{"undo_twice", "t:select 1|k:Ctrl+z|k:Ctrl+z", ""},
        EditCase{"redo_with_ctrl_shift_z", "t:select 1|k:Ctrl+z|k:Ctrl+z|k:Ctrl+Shift+Z", "select"},
        EditCase{"redo_with_ctrl_y", "t:select 1|k:Ctrl+z|k:Ctrl+z|k:Ctrl+Shift+Z|k:Ctrl+y",
                 "select 1"},
        EditCase{"undo_of_a_cut", "t:ab|k:Ctrl+a|k:Ctrl+x|k:Ctrl+z", "ab"},
        EditCase{"undo_of_a_backspace_run", "t:abc|k:Backspace|k:Backspace|k:Ctrl+z", "abc"},
        EditCase{"typing_after_undo_drops_redo", "t:ab|k:Ctrl+z|t:c|k:Ctrl+y", "c"},
        EditCase{"enter_and_tab", "t:a|k:Enter|k:Tab|t:b", "a\n  b"},
        EditCase{"tab_pads_to_the_next_stop", "t:abc|k:Tab|t:d", "abc d"},
        EditCase{"tab_indents_every_selected_line", "t:a|k:Enter|k:Enter|t:b|k:Ctrl+a|k:Tab",
                 "  a\n\n  b"},
        EditCase{"shift_tab_outdents", "t:    a|k:Enter|t:  b|k:Ctrl+a|k:Shift+Tab", "  a\nb"},
        EditCase{"indent_is_one_undo_step", "t:a|k:Enter|t:b|k:Ctrl+a|k:Tab|k:Ctrl+z", "a\nb"},
        EditCase{"vertical_moves_keep_the_column",
                 "t:abcdef|k:Enter|t:x|k:Enter|t:abcdef|k:ArrowUp|k:ArrowUp|t:Z",
                 "abcdefZ\nx\nabcdef"},
        EditCase{"up_on_the_first_line_goes_to_the_start", "t:abc|k:ArrowUp|t:>", ">abc"},
        EditCase{"ctrl_home_and_end", "t:a\nb|k:Ctrl+Home|t:>|k:Ctrl+End|t:<", ">a\nb<"},
        EditCase{"arrow_collapses_a_selection", "t:abc|k:Ctrl+a|k:ArrowLeft|t:>", ">abc"},
        EditCase{"backspace_removes_whole_characters", "t:e\xCC\x81\xF0\x9F\x98\x80|k:Backspace",
                 "e\xCC\x81"},
        EditCase{"backspace_removes_a_base_with_its_mark", "t:ae\xCC\x81|k:Backspace", "a"},
        EditCase{"ctrl_enter_is_left_to_the_owner", "t:a|k:Ctrl+Enter", "a"},
        EditCase{"control_characters_are_not_inserted",
                 "t:a\x07\x1b"
                 "b",
                 "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

// "\r\n" must become one newline, not two, and a lone "\r" becomes one too. The byte FF cannot
// occur in UTF-8, so it is replaced by U+FFFD, the three bytes EF BF BD, before it reaches the
// document.
TEST(CodeEditor, PasteNormalisesLineEndsAndRepairsBytes) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  d->runtime().clipboard().set("a\r\nb\rc\xff");
  press_key(*d, "Ctrl+v");
  d->frame();
  EXPECT_EQ(doc_text(*d), "a\nb\nc\xEF\xBF\xBD");
}

TEST(CodeEditor, IgnoresKeysAndTextWhileUnfocused) {
  auto d = make_driver();
  EXPECT_FALSE(host(*d).editor.is_focused());
  d->type("abc");
  // False means the key was not taken, so Enter stays free for other uses while the editor has no
  // focus.
  EXPECT_FALSE(press_key(*d, "Enter"));
  d->frame();
  EXPECT_EQ(doc_text(*d), "");
}

TEST(CodeEditor, SecondPullShowsAChangeWrittenBySomeoneElse) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:select 1");
  ASSERT_EQ(host(*d).editor.caret(), 8u);
  // Another writer puts a comment line in front.
  auto text = doc_text_id(*d);
  // The call is given the whole new text and writes only the difference: "-- mine\n", 8 bytes put
  // in at offset 0. That is why caret 8 becomes 16.
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), text, "-- mine\nselect 1"));
  d->frame();
  CodeEditor& e = host(*d).editor;
  EXPECT_EQ(e.text(), "-- mine\nselect 1");
  EXPECT_EQ(e.caret(), 16u) << "the caret moves with the text after the change";
  // The history described the old text: undo must not unpick the other write.
  EXPECT_FALSE(e.can_undo());
  // With the history dropped this has to do nothing, neither removing the comment line nor moving
  // the caret, so that "!" lands at 16, the end of the text.
  press_key(*d, "Ctrl+z");
  d->type("!");
  d->frame();
  EXPECT_EQ(doc_text(*d), "-- mine\nselect 1!");
}

TEST(CodeEditor, EditRightAfterSomeoneElsesWriteKeepsBoth) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:select 1");
  // Written between two frames, before the editor pulled it.
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d), "-- hi\nselect 1"));
  // No frame has run since the other write, so the editor must take that up before it applies its
  // own edit. The caret goes from 8 to 14 past the 6 new bytes; typing at the old offset 8 would
  // split "select" into "se0lect".
  d->type("0");
  EXPECT_EQ(doc_text(*d), "-- hi\nselect 10");
}

TEST(CodeEditor, ChangeAroundTheCaretKeepsItInPlace) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:abcdef|k:ArrowLeft|k:ArrowLeft|k:ArrowLeft");
  ASSERT_EQ(host(*d).editor.caret(), 3u);
  auto text = doc_text_id(*d);
  // Behind the caret: it stays; in front of it: it moves; across it: it
  // lands after the new text.
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), text, "abcdefXY"));
  d->frame();
  EXPECT_EQ(host(*d).editor.caret(), 3u);
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), text, "__abcdefXY"));
  d->frame();
  EXPECT_EQ(host(*d).editor.caret(), 5u);
  // The texts share "__a" in front and "efXY" behind, so bytes 3 to 6, "bcd", are replaced by
  // "ZZZ". Caret 5 lies inside that range and goes to the end of the new piece, 3 + 3 = 6.
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), text, "__aZZZefXY"));
  d->frame();
  EXPECT_EQ(host(*d).editor.caret(), 6u);
}

// Binding the editor to another text object must swap what it shows without writing the old text
// into the new object, or later edits into the old one.
TEST(CodeEditor, RebindingReadsTheOtherText) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:first");
  auto other = d->document().put_object(docstore::ROOT, "other", docstore::ObjType::Text);
  ASSERT_TRUE(other);
  ASSERT_TRUE(d->document().splice_text(*other, 0, 0, "second"));
  // The new key takes effect in the next frame, when the host binds the editor again.
  host(*d).text_key = "other";
  d->frame();
  EXPECT_EQ(host(*d).editor.text(), "second");
  // The caret stood at 5, the end of "first", and has to be at 6, the end of "second". Left at 5,
  // the edit would give "secon!d".
  d->type("!");
  d->frame();
  EXPECT_EQ(doc_text(*d, "other"), "second!");
  EXPECT_EQ(doc_text(*d, "sql"), "first");
}

// Without a document object to write to, the editor keeps the edit in its own text and reports it
// through needs_commit(). The host's counter goes up once for the typed character and must not go
// up for a caret move.
TEST(CodeEditor, EditsWithoutABindingWaitToBeWritten) {
  auto d = make_driver([](Host& h) {
    h.bind_editor = false;
    h.editor.set_focused(true);
  });
  d->type("x");
  CodeEditor& e = host(*d).editor;
  EXPECT_EQ(e.text(), "x");
  EXPECT_TRUE(e.needs_commit());
  EXPECT_EQ(host(*d).dirty_events, 1);
  d->key(NamedKey::ArrowLeft);
  EXPECT_EQ(host(*d).dirty_events, 1) << "moving the caret changes no text";
}

// The heads name the document's latest changes, so even a change with no content would show here.
// Comparing texts alone would miss it.
TEST(CodeEditor, EqualTextWritesNothing) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:ab");
  auto heads = d->document().get_heads();
  // Moving the caret and selecting change no text: no new change.
  run_steps(*d, "k:ArrowLeft|k:Shift+Home|k:Ctrl+c");
  EXPECT_EQ(d->document().get_heads(), heads);
}

TEST(CodeEditor, PointerPlacesDragsAndDoubleClicks) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:SELECT name FROM t");
  CodeEditor& e = host(*d).editor;
  // Finds where an offset is drawn by putting the caret there for a moment. The point is one unit
  // right of the caret, close enough to the character's left edge for a click to land on that
  // offset rather than the next.
  auto point_at = [&](size_t offset) {
    size_t keep = e.caret();
    e.set_selection(offset, offset);
    Rect r = e.caret_rect();
    // Only the caret is put back, so a selection that existed before the call is collapsed. Points
    // are therefore taken where the selection no longer matters.
    e.set_selection(keep, keep);
    return Point{r.x0 + 1, r.center().y};
  };
  Point at7 = point_at(7), at11 = point_at(11), at0 = point_at(0), at6 = point_at(6);

  d->click(at7);
  EXPECT_EQ(e.caret(), 7u);
  EXPECT_EQ(e.selection().first, e.selection().second);

  // Time has to pass between the groups of clicks, or a press soon after the last one could count
  // as part of a double-click.
  d->advance(std::chrono::seconds(1));
  d->move(at0);
  d->press();
  d->move(at6);
  // While the button is held the editor claims the pointer, so that a drag goes on selecting; the
  // release must give the claim up.
  EXPECT_TRUE(e.captures_input());
  d->release();
  EXPECT_FALSE(e.captures_input());
  EXPECT_EQ(e.selection(), std::make_pair(size_t{0}, size_t{6}));

  d->advance(std::chrono::seconds(1));
  d->click(point_at(9));
  // Offset 9 lies inside "name", which covers bytes 7 to 11, so the whole word is selected.
  d->click(point_at(9));  // at once: a double-click
  EXPECT_EQ(e.selection(), std::make_pair(size_t{7}, size_t{11}));

  d->advance(std::chrono::seconds(1));
  d->click(at0);
  d->move(at11);
  // Shift at the press keeps the anchor set by the click at 0 and moves only the caret, to 11.
  // Typing then replaces "SELECT name" and leaves " FROM t" behind the new character.
  d->send(PointerInput{ElementState::Pressed, PointerButton::Primary}, Modifiers{.shift = true});
  d->release();
  EXPECT_EQ(e.selection(), std::make_pair(size_t{0}, size_t{11}));
  d->type("x");
  d->frame();
  EXPECT_EQ(doc_text(*d), "x FROM t");
}

TEST(CodeEditor, PressInsideFocusesAndReportsItsNode) {
  auto d = make_driver();
  CodeEditor& e = host(*d).editor;
  EXPECT_FALSE(e.is_focused());
  d->click({100, 100});
  EXPECT_TRUE(e.is_focused());
  // Focus is recorded in two places, the editor's own flag and the runtime's focused widget, and a
  // press has to set both.
  EXPECT_EQ(d->runtime().focused_widget(), &host(*d).editor_child);
  d->type("a");
  d->frame();
  EXPECT_EQ(doc_text(*d), "a");
}

// just_focused() is raised by gaining focus and is down again once focus is lost. Losing focus
// also collapses a selection onto the caret: after Ctrl+a both ends are at 3, not back at the
// anchor 0.
TEST(CodeEditor, FocusFlagsAndTransientSelection) {
  CodeEditor e = CodeEditor::local();
  EXPECT_FALSE(e.just_focused());
  e.set_focused(true);
  EXPECT_TRUE(e.just_focused());
  e.set_selection(0, 0);
  e.set_focused(false);
  EXPECT_FALSE(e.just_focused());

  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:abc|k:Ctrl+a");
  CodeEditor& he = host(*d).editor;
  EXPECT_EQ(he.selection(), std::make_pair(size_t{0}, size_t{3}));
  he.set_focused(false);
  EXPECT_EQ(he.selection().first, he.selection().second) << "unfocusing clears the selection";
  EXPECT_EQ(he.caret(), 3u);
}

// Text still being composed is drawn at the caret, between "a" and "b", but must stay out of the
// document, since the input method can still change or cancel it.
TEST(CodeEditor, PreeditShowsButIsNotWrittenUntilCommitted) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:ab|k:ArrowLeft");
  d->send(PreeditEvent{"ni", std::make_pair(size_t{2}, size_t{2})});
  d->frame();
  EXPECT_EQ(doc_text(*d), "ab");
  EXPECT_NE(scene_text(*d).find("ni\n"), std::string::npos);
  Rect caret = host(*d).editor.caret_rect();
  auto ime = host(*d).editor.ime_cursor_rect();
  ASSERT_TRUE(ime);
  // The input method places its own window by this rectangle, so it has to follow the caret as
  // drawn.
  EXPECT_EQ(*ime, caret);
  // The committed text comes in like ordinary typing and takes the place of the composed "ni",
  // which must leave no letters behind.
  d->type("\xE4\xBD\xA0");  // the input method commits 你
  d->frame();
  EXPECT_EQ(doc_text(*d),
            "a\xE4\xBD\xA0"
            "b");
  EXPECT_TRUE(host(*d).editor.preedit().empty());
}

TEST(CodeEditor, ScrollingKeepsTheCaretVisible) {
  auto d = make_driver([](Host& h) {
    h.editor.set_focused(true);
    h.editor_rect = {20, 20, 620, 140};
  });
  std::string many;
  for (int i = 0; i < 100; ++i) many += "select " + std::to_string(i) + "\n";
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d), many));
  d->frame();
  CodeEditor& e = host(*d).editor;
  Rect box = e.rect();
  // Checks the vertical extent only, since these lines are short. The box can be read once because
  // the editor's rectangle does not change during the test.
  auto caret_inside = [&] {
    Rect c = e.caret_rect();
    return c.y0 >= box.y0 && c.y1 <= box.y1;
  };
  press_key(*d, "Ctrl+End");
  d->frame();
  EXPECT_GT(e.scroll_y(), 0);
  EXPECT_TRUE(caret_inside());
  // Scrolled away with the wheel while unfocused, focusing brings the
  // caret back into view.
  d->move({100, 80});
  // Positive amounts scroll towards the top here. A hundred lines are more than enough, so the
  // position is cut off at 0.
  d->wheel_lines(0, 100);
  EXPECT_EQ(e.scroll_y(), 0);
  e.set_focused(false);
  EXPECT_TRUE(d->action("sql-editor", ActionKind::Focus));
  d->frame();
  EXPECT_GT(e.scroll_y(), 0);
  EXPECT_TRUE(caret_inside());
  press_key(*d, "Ctrl+Home");
  // Key presses update the scroll position at once; no frame is needed before reading it.
  EXPECT_EQ(e.scroll_y(), 0);
  press_key(*d, "PageDown");
  EXPECT_GT(e.scroll_y(), 0);
  EXPECT_GT(e.caret(), 0u);
  EXPECT_TRUE(caret_inside());
  // The wheel scrolls without moving the caret; it stops at the ends.
  size_t caret = e.caret();
  d->move({100, 80});
  // The result tells whether anything scrolled: true here, one line down, and false further on
  // when the text is already at the top.
  EXPECT_TRUE(d->wheel_lines(0, -1));
  EXPECT_EQ(e.caret(), caret);
  d->wheel_lines(0, 100);
  EXPECT_EQ(e.scroll_y(), 0);
  EXPECT_FALSE(d->wheel_lines(0, 1)) << "nothing left to scroll: the wheel is left to others";
  // Only the visible lines are painted.
  d->frame();
  EXPECT_EQ(scene_text(*d).find("select 50"), std::string::npos);
}

TEST(CodeEditor, LineHeightContentHeightAndLayout) {
  // Before the editor has a rectangle, the line height is plainly 1.25 times the font size: 13.5 *
  // 1.25 = 16.875. Once it has one, the height is measured and rounded to whole pixels, so the
  // test gives it a range instead of a value.
  EXPECT_DOUBLE_EQ(CodeEditor::local().with_font_size(13.5f).line_height(), 16.875);
  EXPECT_DOUBLE_EQ(CodeEditor::local().line_height(), 20);

  CodeEditor e = CodeEditor::local().with_font_size(13.5f);
  e.set_rect({0, 0, 300, 100});
  double L = e.line_height();
  EXPECT_EQ(L, std::round(L)) << "measured on whole pixels";
  EXPECT_GE(L, 13.5);
  EXPECT_LE(L, 13.5 * 1.6);
  // An empty text counts as one line, and 16 is added to the lines' total: 10 + 16 = 26. The
  // second argument, 500, does not stretch the result.
  EXPECT_DOUBLE_EQ(e.content_height(10, 500), 1 * 10 + 16);

  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:a\nb\nc");
  EXPECT_DOUBLE_EQ(host(*d).editor.content_height(20, 100), 3 * 20 + 16);
  // A definite width is taken as it is, while the height comes from the content: three lines at
  // the editor's own line height plus 16.
  Size m =
      host(*d).editor.measure({}, AvailableSpace::definite(300), AvailableSpace::max_content());
  EXPECT_DOUBLE_EQ(m.width, 300);
  EXPECT_DOUBLE_EQ(m.height, host(*d).editor.content_height(host(*d).editor.line_height(), 0));
}

TEST(CodeEditor, AccessibilityCursorAndState) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:select 1");
  auto node = d->find("sql-editor");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, Role::MultilineTextInput);
  EXPECT_EQ(node->value, "select 1");
  EXPECT_TRUE(node->multiline);
  EXPECT_TRUE(node->focused);
  EXPECT_EQ(d->cursor_at({100, 100}), CursorShape::Text);
  EXPECT_EQ(d->cursor_at({630, 300}), std::nullopt);

  CodeEditor& e = host(*d).editor;
  e.set_selection(2, 5);
  auto state = e.get_state();
  ASSERT_TRUE(state);
  e.set_selection(0, 0);
  e.set_state(*state);
  EXPECT_EQ(e.selection(), std::make_pair(size_t{2}, size_t{5}));
  // A saved state is text, so its fields can be out of range or no numbers at all. The caret 99999
  // comes down to 8, the length of "select 1", and the unreadable anchor and scroll must not stop
  // the caret from being restored.
  e.set_state(EditorState{"caret=99999;anchor=x;scroll=nan"});
  EXPECT_EQ(e.caret(), 8u) << "offsets from elsewhere are clamped";
  EXPECT_EQ(e.text_review()->caret, 8u);
  EXPECT_TRUE(d->action("sql-editor", ActionKind::Blur));
  EXPECT_FALSE(e.is_focused());
}

// The editor is given focus too, so that being hidden is what keeps the typed text out. It also
// has no accessibility node and sets no cursor shape.
TEST(CodeEditor, HiddenEditorPaintsAndTakesNothing) {
  auto d = make_driver([](Host& h) {
    h.editor.set_focused(true);
    h.editor.set_hidden(true);
  });
  d->type("x");
  d->frame();
  EXPECT_EQ(doc_text(*d), "");
  EXPECT_FALSE(d->find("sql-editor"));
  EXPECT_EQ(d->cursor_at({100, 100}), std::nullopt);
}

TEST(CodeEditor, PaintsKeywordsStringsNumbersAndCommentsInTheirColours) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:SELECT 'it''s', 42 FROM \"t\" -- done");
  const Colors& c = d->runtime().theme().colors;
  // Runs are looked up by their exact text, so the lexer's cuts are tested along with the colours:
  // "'it''s'" must be one run, with the doubled quote inside it. A text drawn twice would keep the
  // colour of its last run.
  std::map<std::string, Color> colors;
  for (const TextRun* r : d->scene().texts()) colors[r->text] = r->color;
  EXPECT_EQ(colors["SELECT"], c.accent);
  EXPECT_EQ(colors["'it''s'"], c.hue_text);
  EXPECT_EQ(colors["42"], c.hue_integer);
  EXPECT_EQ(colors["\"t\""], c.info);
  EXPECT_EQ(colors["-- done"], c.ink_muted);
  EXPECT_EQ(colors[","], c.ink);
  for (const TextRun* r : d->scene().texts()) EXPECT_EQ(r->family, "DejaVu Sans Mono");
}

TEST(CodeEditor, DrawnTextAndCaretAgree) {
  // Tabs, accents, wide characters and a combining mark in front of a
  // keyword: the run starts where the caret before it is drawn.
  const char* lines[] = {"\tselect", "\xC3\xA9t\xC3\xA9 select", "\xE8\xA1\xA8 select",
                         "e\xCC\x81\te select", "ab\tc select"};
  for (const char* line : lines) {
    auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
    // The line is written to the document directly because the Tab key would insert spaces, and
    // real tab characters are wanted here.
    ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d), line));
    d->frame();
    CodeEditor& e = host(*d).editor;
    // This is a byte offset, which differs from the place on screen: in the second line "select"
    // starts at byte 6 but after only four characters, as each accented letter takes two bytes.
    size_t at = std::string_view(line).find("select");
    e.set_selection(at, at);
    d->frame();
    const TextRun* run = nullptr;
    for (const TextRun* r : d->scene().texts())
      if (r->text == "select") run = r;
    ASSERT_TRUE(run) << line;
    EXPECT_NEAR(run->origin().x, e.caret_rect().x0, 0.01) << line;
    // And a click there puts the caret there.
    d->advance(std::chrono::seconds(1));
    // One unit right of the run's start is still nearest to the boundary in front of "select", and
    // four units down is inside the line.
    d->click({run->origin().x + 1, run->origin().y + 4});
    EXPECT_EQ(e.caret(), at) << line;
  }
}

// The first "-- " turns the rest of the 200000 bytes into one comment, so a single token can be
// far longer than the view. Painting has to cut inside tokens, not just leave out those that do
// not show.
TEST(CodeEditor, LongLinesPaintOnlyWhatShows) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  std::string line;
  while (line.size() < 200000) line += "select a, 'b', 3 from t where x = 1 -- ";
  line += "end";
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d), line));
  d->frame();
  EXPECT_LT(d->scene().texts().size(), 100u);
  press_key(*d, "End");
  d->frame();
  CodeEditor& e = host(*d).editor;
  EXPECT_GE(e.caret_rect().x0, e.rect().x0);
  EXPECT_LE(e.caret_rect().x1, e.rect().x1);
  EXPECT_LT(d->scene().texts().size(), 100u);
  // "end" occurs nowhere else in the line, so finding it proves that the tail was drawn after the
  // jump.
  EXPECT_NE(scene_text(*d).find("end"), std::string::npos);
}

// ---- The highlighter on its own ----

struct LexCase {
  const char* line;
  // The state at the line's start and the one expected at its end. A line's end state is the next
  // line's start state, which is how comments and quotes run on over several lines.
  code::LexState in, out;
  // Neighbours of one kind are joined into one token that includes the spaces between them, as in
  // "x =". A space between two kinds belongs to neither and is left out.
  std::vector<std::pair<std::string, code::TokenKind>> tokens;
};

TEST(SqlHighlighting, TokensOfOneLine) {
  using K = code::TokenKind;
  using S = code::LexState;
  const LexCase cases[] = {
      {"select x from t",
       S::Normal,
       S::Normal,
       {{"select", K::Keyword}, {"x", K::Plain}, {"from", K::Keyword}, {"t", K::Plain}}},
      {"'it''s' 'a'", S::Normal, S::Normal, {{"'it''s' 'a'", K::String}}},
      {"\"a\"\"b\" `c``d`", S::Normal, S::Normal, {{"\"a\"\"b\" `c``d`", K::QuotedName}}},
      {"1 2.5 .5 1e10 1.5E-3 0x1F",
       S::Normal,
       S::Normal,
       {{"1 2.5 .5 1e10 1.5E-3 0x1F", K::Number}}},
      {"t1.c2", S::Normal, S::Normal, {{"t1.c2", K::Plain}}},
      {"a -- b 'c'", S::Normal, S::Normal, {{"a", K::Plain}, {"-- b 'c'", K::Comment}}},
      {"a /* b */ c",
       S::Normal,
       S::Normal,
       {{"a", K::Plain}, {"/* b */", K::Comment}, {"c", K::Plain}}},
      {"a /* open", S::Normal, S::BlockComment, {{"a", K::Plain}, {"/* open", K::Comment}}},
      {"still */ select",
       S::BlockComment,
       S::Normal,
       {{"still */", K::Comment}, {"select", K::Keyword}}},
      {"inside", S::BlockComment, S::BlockComment, {{"inside", K::Comment}}},
      {"x = 'open", S::Normal, S::SingleQuote, {{"x =", K::Plain}, {"'open", K::String}}},
      {"closed' or 1",
       S::SingleQuote,
       S::Normal,
       {{"closed'", K::String}, {"or", K::Keyword}, {"1", K::Number}}},
      {"end\" x", S::DoubleQuote, S::Normal, {{"end\"", K::QuotedName}, {"x", K::Plain}}},
      {"-- 'not a string", S::Normal, S::Normal, {{"-- 'not a string", K::Comment}}},
      {"a-b", S::Normal, S::Normal, {{"a-b", K::Plain}}},
      {"\xC3\xA9t\xC3\xA9 SELECT",
       S::Normal,
       S::Normal,
       {{"\xC3\xA9t\xC3\xA9", K::Plain}, {"SELECT", K::Keyword}}},
      {"SeLeCt", S::Normal, S::Normal, {{"SeLeCt", K::Keyword}}},
  };
  for (const LexCase& c : cases) {
    code::LexState st = c.in;
    std::string_view line = c.line;
    // lex_line reads the start state from st and overwrites it with the end state, so each case
    // works on a copy.
    auto tokens = code::lex_line(Language::Sql, line, st);
    std::vector<std::pair<std::string, code::TokenKind>> got;
    for (const auto& t : tokens)
      got.emplace_back(std::string(line.substr(t.start, t.end - t.start)), t.kind);
    EXPECT_EQ(got, c.tokens) << c.line;
    EXPECT_EQ(st, c.out) << c.line;
  }
}

// A state left over from SQL has no meaning in plain text: the open comment is ignored and the
// state is set back to Normal, so it does not run on into later lines.
TEST(SqlHighlighting, PlainLanguageIsOneRun) {
  code::LexState st = code::LexState::BlockComment;
  auto t = code::lex_line(Language::Plain, "select 'x", st);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].kind, code::TokenKind::Plain);
  EXPECT_EQ(st, code::LexState::Normal);
}

TEST(SqlHighlighting, MultiLineCommentColoursLaterLinesAfterAnEdit) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:select 1\nselect 2\nselect 3|k:Ctrl+Home|t:/* ");
  const Colors& c = d->runtime().theme().colors;
  for (const TextRun* r : d->scene().texts()) EXPECT_EQ(r->color, c.ink_muted) << r->text;
  run_steps(*d, "k:Ctrl+End|t: */ where");
  std::map<std::string, Color> colors;
  for (const TextRun* r : d->scene().texts()) colors[r->text] = r->color;
  EXPECT_EQ(colors["select 3 */"], c.ink_muted);
  EXPECT_EQ(colors["where"], c.accent);
}

}  // namespace
}  // namespace brem_test
