// The code editor on long texts and long lines: lexing a line in spans,
// drawing only the part of a long line that shows (at the right x, in the
// right colours, clipped to the editor), positions around the places a long
// line is measured from, edits written as splices, and other writers'
// splices taken up mid-text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "brem_ui/widgets/code_editor.hpp"
#include "docstore/text_diff.hpp"
#include "widget_host.hpp"

namespace brem_test {
namespace {

using code::LexPoint;
using code::LexState;
using code::Token;
using code::TokenKind;

// The kind of every byte a token covers; white space between tokens has none.
std::vector<std::optional<TokenKind>> kinds(std::string_view line,
                                            const std::vector<Token>& tokens) {
  std::vector<std::optional<TokenKind>> out(line.size());
  for (const Token& t : tokens)
    for (size_t i = t.start; i < t.end; ++i) out[i] = t.kind;
  // Spaces inside joined neighbours are covered or not depending on where
  // lexing stopped; only what is not a space counts.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == ' ' || line[i] == '\t') out[i].reset();
  return out;
}

TEST(SqlHighlighting, LexingInSpansFindsWhatLexingWholeFinds) {
  const char* lines[] = {
      "select a, 'it''s', \"q\"\"x\", `b``c` from t where x = 1.5e+3 -- trailing 'not'",
      "insert into t values (1,'O''Brien /* no */',0x1F) /* block * / */ , (2, '') ;",
      "a /* open comment */* that / the line leaves */ open /*",
      "'a string ''left'' open",
      "select averyveryveryverylongidentifiernamethatgoesonandon_and_on, SELECTED from tt",
      "SELECT FROM WHERE AND OR NOT NULL a.b.c -1 --x",
      "\xC3\xA9t\xC3\xA9 'caf\xC3\xA9' \xE8\xA1\xA8 -- \xF0\x9F\x98\x80",
  };
  for (const char* text : lines) {
    std::string_view line = text;
    for (LexState in : {LexState::Normal, LexState::BlockComment, LexState::SingleQuote}) {
      LexState whole_state = in;
      auto whole = kinds(line, code::lex_line(Language::Sql, line, whole_state));
      for (size_t step : {1, 2, 3, 5, 8, 13}) {
        std::vector<Token> tokens;
        LexPoint p{0, in};
        while (p.at < line.size()) {
          size_t until = p.at + step;
          LexPoint next = code::lex_span(Language::Sql, line, p, until, &tokens);
          ASSERT_GE(next.at, std::min(until, line.size())) << line;
          // Only numbers, operators and short words run past a stop.
          EXPECT_LE(next.at, until + 24) << line;
          p = next;
        }
        EXPECT_EQ(kinds(line, tokens), whole) << line << " in steps of " << step;
        EXPECT_EQ(p.state, whole_state) << line << " in steps of " << step;
      }
    }
  }
}

// ---- One long line ----

// Columns of each byte offset of an ASCII line: one per character, tabs to
// the next multiple of four.
std::vector<size_t> columns(std::string_view line) {
  std::vector<size_t> col(line.size() + 1, 0);
  for (size_t i = 0; i < line.size(); ++i)
    col[i + 1] = line[i] == '\t' ? (col[i] / 4 + 1) * 4 : col[i] + 1;
  return col;
}

Color kind_color(TokenKind k, const Colors& c) {
  switch (k) {
    case TokenKind::Keyword:
      return c.accent;
    case TokenKind::String:
      return c.hue_text;
    case TokenKind::QuotedName:
      return c.info;
    case TokenKind::Number:
      return c.hue_integer;
    case TokenKind::Comment:
      return c.ink_muted;
    case TokenKind::Plain:
      break;
  }
  return c.ink;
}

// Tokens of every kind, no two pieces alike, tabs between them.
std::string long_line(size_t bytes) {
  std::string line;
  for (int i = 0; line.size() < bytes; ++i) {
    std::string n = std::to_string(i);
    line += "select c" + n + ",\t'v" + n + "'\t+ " + n + " /*k" + n + "*/ \"q" + n + "\" ";
  }
  return line;
}

class LongLine : public ::testing::Test {
 protected:
  void open(const std::string& text, Rect rect) {
    d_ = make_driver(
        [rect](Host& h) {
          h.editor.set_focused(true);
          h.editor_rect = rect;
        },
        {640, 420});
    ASSERT_TRUE(docstore::splice_text_diffed(d_->document(), doc_text_id(*d_), text));
    d_->frame();
    CodeEditor& e = editor();
    e.set_selection(0, 0);
    d_->frame();
    double x0 = e.caret_rect().x0;
    e.set_selection(1, 1);
    advance_ = e.caret_rect().x0 - x0;
    ASSERT_GT(advance_, 4);
  }
  CodeEditor& editor() { return host(*d_).editor; }
  // The line's own x of the left end of the editor's text, from where the
  // caret is drawn.
  double origin_x() {
    auto col = columns(editor().text());
    return editor().caret_rect().x0 - advance_ * static_cast<double>(col[editor().caret()]);
  }

  // Every run of the frame lies where its text is in the line, in the
  // colour lexing the whole line gives it, and together the runs cover
  // every character that shows; nothing far from the rect is drawn.
  void check_drawn_slice(const char* when) {
    SCOPED_TRACE(when);
    d_->frame();
    const std::string& text = editor().text();
    std::string_view line = text;
    auto col = columns(line);
    LexState st = LexState::Normal;
    auto expected = kinds(line, code::lex_line(Language::Sql, line, st));
    const Colors& c = d_->runtime().theme().colors;
    double ox = origin_x();
    Rect box = editor().rect();
    std::vector<bool> drawn(line.size(), false);
    size_t bytes = 0;
    for (const TextRun* r : d_->scene().texts()) {
      bytes += r->text.size();
      // Where the run is drawn is the byte it starts at (every byte moves
      // x on); from there the line, tabs spread to their stops, reads as the
      // run does.
      std::optional<size_t> at;
      for (size_t p = 0; p < line.size(); ++p)
        if (std::abs(ox + advance_ * static_cast<double>(col[p]) - r->origin().x) < 0.01) at = p;
      ASSERT_TRUE(at) << "\"" << r->text << "\" at x " << r->origin().x;
      std::string spread;
      size_t end = *at;
      for (; end < line.size() && spread.size() < r->text.size(); ++end)
        spread += line[end] == '\t' ? std::string(col[end + 1] - col[end], ' ')
                                    : std::string(1, line[end]);
      ASSERT_EQ(spread, r->text) << "at byte " << *at;
      for (size_t i = *at; i < end; ++i) {
        drawn[i] = true;
        if (expected[i]) {
          EXPECT_EQ(r->color, kind_color(*expected[i], c)) << r->text;
        }
      }
    }
    EXPECT_LT(bytes, 1000u) << "only what shows is drawn";
    for (size_t i = 0; i < line.size(); ++i) {
      double x0 = ox + advance_ * static_cast<double>(col[i]);
      double x1 = ox + advance_ * static_cast<double>(col[i + 1]);
      if (expected[i] && x0 >= box.x0 + 2 && x1 <= box.x1 - 2) {
        ASSERT_TRUE(drawn[i]) << "byte " << i << " shows but was not drawn";
      }
    }
  }

  std::unique_ptr<headless::Driver> d_;
  double advance_ = 0;
};

TEST_F(LongLine, DrawsTheVisibleSliceAtItsPlaceAndInItsColours) {
  open(long_line(60000), {20, 20, 620, 220});
  CodeEditor& e = editor();
  check_drawn_slice("at the start");
  size_t mid = e.text().find("c700,");
  e.set_selection(mid, mid);
  check_drawn_slice("in the middle");

  // Edits ahead of what was measured: typing, a tab (which moves every tab
  // stop after it), a quote (which turns the rest of the line into a
  // string) and taking them back.
  d_->type("xyz");
  check_drawn_slice("after typing");
  d_->runtime().clipboard().set("\t");
  press_key(*d_, "Ctrl+v");
  check_drawn_slice("after a tab");
  d_->type("'");
  check_drawn_slice("after a quote");
  press_key(*d_, "Backspace");
  check_drawn_slice("after taking the quote back");
  press_key(*d_, "End");
  check_drawn_slice("at the end");
  // Someone else changes the line's start while its end shows: a closed
  // comment and string, then a quote that turns every string after it
  // inside out.
  ASSERT_TRUE(d_->document().splice_text(doc_text_id(*d_), 0, 0, "/* a */ 'bc' "));
  check_drawn_slice("after another writer's change at the start");
  ASSERT_TRUE(d_->document().splice_text(doc_text_id(*d_), 0, 0, "'"));
  check_drawn_slice("after another writer's quote at the start");
  press_key(*d_, "Home");
  check_drawn_slice("back at the start");
}

TEST_F(LongLine, CaretAndHitsAgreeWithTheColumnsAroundMeasuringPlaces) {
  // Wide enough to show thousands of characters, so every position between
  // two of the places the line is measured from can be checked without
  // scrolling.
  // Tabs only after the first 1400 bytes: an edit before them moves the
  // columns by other than a tab stop until the first tab takes it up.
  std::string text;
  for (int i = 0; text.size() < 1400; ++i)
    text += "ab c 'd\xC3\xA9' \xE2\x82\xAC" + std::to_string(i) + " ";
  for (int i = 0; text.size() < 24000; ++i)
    text += "ab\tc 'd\xC3\xA9' \xE2\x82\xAC" + std::to_string(i) + " ";
  open(text, {0, 0, 40000, 200});
  CodeEditor& e = editor();
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::string& t = e.text();
    // Columns count characters, not bytes.
    std::vector<size_t> col(t.size() + 1, 0);
    for (size_t i = 0, c = 0; i <= t.size(); ++i) {
      col[i] = c;
      if (i == t.size()) break;
      auto b = static_cast<unsigned char>(t[i]);
      if ((b & 0xC0) == 0x80) continue;
      c = t[i] == '\t' ? (c / 4 + 1) * 4 : c + 1;
    }
    double ox = e.rect().x0 + 10;  // nothing scrolls in this editor
    double y = e.caret_rect().center().y;
    for (size_t b = 1500; b < 4200; ++b) {
      if ((static_cast<unsigned char>(t[b]) & 0xC0) == 0x80) continue;
      double x = ox + advance_ * static_cast<double>(col[b]);
      e.set_selection(b, b);
      ASSERT_NEAR(e.caret_rect().x0, x, 0.01) << "offset " << b;
      ASSERT_EQ(e.offset_at({x + advance_ * 0.3, y}), b) << "offset " << b;
    }
  };
  check("as opened");
  // Characters early in the line move every column after them: by one
  // (which the tabs after them take up) and by a tab.
  e.set_selection(1000, 1000);
  d_->type("\xC3\xA9");
  check("after inserting ahead");
  e.set_selection(500, 500);
  d_->runtime().clipboard().set("\t");
  press_key(*d_, "Ctrl+v");
  check("after inserting a tab ahead");
  e.set_selection(2600, 2600);
  press_key(*d_, "Backspace");
  press_key(*d_, "Backspace");
  check("after erasing inside");
  EXPECT_EQ(doc_text(*d_), e.text());
}

TEST_F(LongLine, LinesAfterItKeepTheirColoursAsItIsEdited) {
  // Wide enough to show all of the long line and the start of the others.
  std::string text = long_line(5000) + "\nupdate 1\nwhere";
  open(text, {0, 0, 60000, 200});
  const Colors& c = d_->runtime().theme().colors;
  auto color_of = [&](const std::string& run) -> std::optional<Color> {
    d_->frame();
    for (const TextRun* r : d_->scene().texts())
      if (r->text == run) return r->color;
    return std::nullopt;
  };
  CodeEditor& e = editor();
  size_t end0 = e.text().find('\n');
  e.set_selection(end0, end0);
  EXPECT_EQ(color_of("update"), c.accent);
  d_->type("/*");
  EXPECT_EQ(color_of("update 1"), c.ink_muted) << "an open comment runs on";
  EXPECT_EQ(color_of("where"), c.ink_muted);
  press_key(*d_, "Backspace");
  EXPECT_EQ(color_of("update"), c.accent);
  // Typing in the middle of the long line leaves it ending as before.
  size_t mid = e.text().find("c30,");
  e.set_selection(mid, mid);
  d_->type("abc");
  EXPECT_EQ(color_of("update"), c.accent);
  d_->type("'");
  EXPECT_EQ(color_of("update 1"), c.hue_text) << "the quote is still open at the line's end";
  press_key(*d_, "Backspace");
  EXPECT_EQ(color_of("update"), c.accent);
  EXPECT_EQ(color_of("where"), c.accent);
}

// ---- Clipping ----

Rect clip_bounds(const Shape& s) {
  if (auto* r = std::get_if<Rect>(&s)) return *r;
  if (auto* rr = std::get_if<RoundedRect>(&s)) return rr->rect;
  ADD_FAILURE() << "a clip of another shape";
  return {};
}

TEST(CodeEditorClip, TextIsDrawnInsideALayerClippedToTheEditor) {
  auto d = make_driver([](Host& h) { h.editor_rect = {20, 20, 420, 220}; }, {640, 240});
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d),
                                           "select a_long_line_that_goes_past_the_right_edge, "
                                           "and_further_still, 'and a string' from t\nx"));
  d->frame();
  Rect box = host(*d).editor.rect();
  int depth = 0, texts = 0;
  std::optional<Rect> clip;
  bool past_edge = false;
  for (const auto& cmd : d->scene().commands()) {
    if (auto* push = std::get_if<Scene::PushLayer>(&cmd)) {
      ++depth;
      clip = clip_bounds(push->clip);
    } else if (std::holds_alternative<Scene::PopLayer>(cmd)) {
      --depth;
    } else if (auto* t = std::get_if<Scene::Text>(&cmd)) {
      ++texts;
      ASSERT_EQ(depth, 1) << "\"" << t->run.text << "\" is drawn outside the clip layer";
      past_edge = past_edge || t->run.origin().x + t->run.extent.width > box.x1;
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GT(texts, 0);
  EXPECT_TRUE(past_edge) << "the line reaches past the editor";
  ASSERT_TRUE(clip);
  EXPECT_GE(clip->x0, box.x0);
  EXPECT_GE(clip->y0, box.y0);
  EXPECT_LE(clip->x1, box.x1);
  EXPECT_LE(clip->y1, box.y1);
  // And in pixels: right of the editor is the window's ground only.
  Pixmap p = d->render();
  auto ground = d->runtime().theme().colors.ground.to_rgba8();
  for (int y = 24; y < 60; ++y)
    for (int x = 425; x < 640; ++x) {
      auto px = p.pixel(x, y).to_rgba8();
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(px[k], ground[k], 2) << x << "," << y;
    }
}

// ---- Writing and pulling splices ----

TEST(CodeEditorSplices, EditsAreWrittenAsTheirOwnSplices) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d,
            "t:-- caf\xC3\xA9\nselect 'a\xC3\xA9"
            "b' from t");
  CodeEditor& e = host(*d).editor;
  auto& doc = d->document();
  docstore::ObjId t = doc_text_id(*d);
  std::string text = e.text();
  size_t a = text.find(
      "a\xC3\xA9"
      "b");

  // Pasting over a selection what it already holds writes nothing.
  docstore::Stamp before = doc.stamp();
  auto heads = doc.get_heads();
  e.set_selection(a, a + 4);
  d->runtime().clipboard().set(
      "a\xC3\xA9"
      "b");
  press_key(*d, "Ctrl+v");
  d->frame();
  EXPECT_EQ(doc.stamp(), before);
  EXPECT_EQ(doc.get_heads(), heads);
  EXPECT_FALSE(e.needs_commit());

  // Pasting something else writes only what differs, in bytes of the text.
  e.set_selection(a, a + 4);
  d->runtime().clipboard().set(
      "a\xC3\xA9"
      "c");
  press_key(*d, "Ctrl+v");
  auto splices = doc.text_splices_since(t, before);
  ASSERT_TRUE(splices);
  ASSERT_EQ(splices->size(), 1u);
  EXPECT_EQ((*splices)[0], (docstore::TextSplice{a + 3, 1, "c"}));
  d->frame();
  EXPECT_NE(doc.get_heads(), heads);

  // Undo and redo across multi-byte characters keep the two texts alike.
  run_steps(*d, "k:Ctrl+End|t: \xE2\x82\xAC\xE2\x82\xAC|k:Backspace|k:Ctrl+z|k:Ctrl+z|k:Ctrl+y");
  EXPECT_EQ(doc_text(*d), e.text());
  EXPECT_EQ(e.text(),
            "-- caf\xC3\xA9\nselect 'a\xC3\xA9"
            "c' from t \xE2\x82\xAC\xE2\x82\xAC");
}

TEST(CodeEditorSplices, AnotherWritersSplicesMidTextMoveTheCaretWithTheText) {
  auto d = make_driver([](Host& h) { h.editor.set_focused(true); });
  run_steps(*d, "t:-- caf\xC3\xA9\nselect n\xC3\xA9, '\xE2\x82\xAC' from t|k:Ctrl+Home");
  CodeEditor& e = host(*d).editor;
  auto& doc = d->document();
  docstore::ObjId t = doc_text_id(*d);
  size_t at = e.text().find(", '");
  e.set_selection(at, at);
  d->type("x");  // something to undo
  ASSERT_TRUE(e.can_undo());
  size_t caret = e.caret();

  // Before the caret, in scalars: "-- café\nselect né" is 17 of them.
  ASSERT_TRUE(doc.splice_text(t, 16, 0, "\xC3\xBC\xC3\xBC"));
  d->frame();
  EXPECT_EQ(e.text(), *doc.text(t));
  EXPECT_EQ(e.caret(), caret + 4);
  EXPECT_FALSE(e.can_undo()) << "the history described the old text";
  // After the caret: it stays. Across it: it lands after the new text.
  ASSERT_TRUE(doc.splice_text(t, doc.length(t) - 6, 6, "FROM u"));
  d->frame();
  EXPECT_EQ(e.caret(), caret + 4);
  size_t sel = e.text().find("\xC3\xBC");
  ASSERT_TRUE(doc.splice_text_bytes(t, sel, e.caret() - sel + 2, "\xE2\x80\x94"));
  d->frame();
  EXPECT_EQ(e.text(), *doc.text(t));
  EXPECT_EQ(e.caret(), sel + 3);

  // More splices between two frames than the document keeps: the editor
  // reads the whole text instead, and still ends up with it.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(doc.splice_text(t, 0, 0, "-"));
  d->frame();
  EXPECT_EQ(e.text(), *doc.text(t));
  EXPECT_EQ(e.caret(), sel + 3 + 150);

  // Undo has nothing to take back; typing goes where the caret is.
  press_key(*d, "Ctrl+z");
  d->type("!");
  d->frame();
  EXPECT_EQ(doc_text(*d), e.text());
  EXPECT_EQ(e.text().substr(sel + 150, 4), "\xE2\x80\x94!");
}

}  // namespace
}  // namespace brem_test
