// Renders each widget at rest and focused. The pictures go to
// $BREM_WIDGET_PNG_DIR when it is set, for a person to look at; the checks
// here only make sure the pixels show what the state says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "docstore/text_diff.hpp"
#include "widget_host.hpp"

namespace brem_test {
namespace {

// Mixes comments of both forms, keywords, strings, numbers and a quoted name, so that highlighting
// has several kinds to colour. CodeEditor selects by offsets into this text, so an edit in the
// first two lines moves that selection.
constexpr const char* kQuery =
    "-- Revenue by customer\n"
    "SELECT c.first_name || ' ' || c.last_name AS customer,\n"
    "       COUNT(i.invoice_id) AS invoices,\n"
    "       ROUND(SUM(i.total), 2) AS \"spent\"\n"
    "FROM customers c\n"
    "LEFT JOIN invoices i ON i.customer_id = c.customer_id\n"
    "WHERE i.total > 0.5 /* paid */\n"
    "GROUP BY c.customer_id\n"
    "ORDER BY spent DESC;";

void save(const headless::Driver& d, const std::string& name) {
  const char* dir = std::getenv("BREM_WIDGET_PNG_DIR");
  // An unset and an empty variable both mean that no picture is written, and nothing is checked.
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  auto saved = d.save_png(std::filesystem::path(dir) / (name + ".png"));
  EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

// Whether any pixel of `area` is within `tol` of `want` on every channel.
bool shows(const Pixmap& p, Rect area, Color want, double scale = 1, int tol = 6) {
  auto w = want.to_rgba8();
  // `area` is in logical units and is scaled to pixels here, with the far edges left out: {18, 18,
  // 622, 24} at scale 2 covers x 36 to 1243 and y 36 to 47.
  for (int y = static_cast<int>(area.y0 * scale); y < static_cast<int>(area.y1 * scale); ++y)
    for (int x = static_cast<int>(area.x0 * scale); x < static_cast<int>(area.x1 * scale); ++x) {
      auto c = p.pixel(x, y).to_rgba8();
      bool near = true;
      // Red, green and blue must all be within the tolerance; alpha is not compared. Callers
      // looking for text or thin lines pass a wide tolerance such as 40, because smoothing blends
      // those with the ground.
      for (int k = 0; k < 3; ++k) near = near && std::abs(int(c[k]) - int(w[k])) <= tol;
      if (near) return true;
    }
  return false;
}

// Writes to the document and not to the editor, so the text arrives through the host's sync in the
// frame below. A failed assertion leaves this helper alone; the calling test goes on.
void fill_editor(headless::Driver& d) {
  ASSERT_TRUE(docstore::splice_text_diffed(d.document(), doc_text_id(d), kQuery));
  d.frame();
}

TEST(WidgetPictures, CodeEditor) {
  for (double scale : {1.0, 2.0}) {
    auto d = make_driver([](Host& h) { h.editor_rect = {20, 20, 620, 230}; }, {640, 250}, scale);
    fill_editor(*d);
    const Colors& c = d->runtime().theme().colors;
    Pixmap rest = d->render();
    // The strip runs across the editor's top edge at y 20, where the ring would be. It is checked
    // before focus is set, so that the later positive check means something.
    EXPECT_FALSE(shows(rest, {18, 18, 622, 24}, c.focus_ring, scale));
    EXPECT_TRUE(shows(rest, {20, 20, 620, 230}, c.accent, scale, 40)) << "keywords";
    save(*d, scale == 1 ? "code_editor_rest" : "code_editor_rest@2x");

    CodeEditor& e = host(*d).editor;
    e.set_focused(true);
    // The first line takes 23 characters with its line feed, so 26 to 46 lies in the second line
    // and covers "ECT c.first_name || ": a selection that starts inside a keyword and crosses
    // several colours.
    e.set_selection(26, 46);
    d->frame();
    Pixmap focused = d->render();
    EXPECT_TRUE(shows(focused, {18, 18, 622, 24}, c.focus_ring, scale, 40));
    save(*d, scale == 1 ? "code_editor_focused" : "code_editor_focused@2x");
  }
}

// The middle of a minified dump: one line of half a megabyte, a window of
// it drawn, highlighted and clipped to the editor, the lines below it too.
TEST(WidgetPictures, CodeEditorInALongLine) {
  auto d = make_driver(
      [](Host& h) {
        h.editor_rect = {20, 20, 620, 130};
        h.editor.set_focused(true);
      },
      {640, 150});
  std::string dump = "INSERT INTO invoices VALUES ";
  // Numbers the rows from 1, so each opens with its own id and "(5000," can be found exactly once.
  // The loop stops at the first row that brings the text to 500000 bytes or more.
  for (int i = 1; dump.size() < 500000; ++i)
    dump += "(" + std::to_string(i) + ",'Customer " + std::to_string(i % 977) + "',12.50),";
  // Turns the comma after the last row into the closing semicolon.
  dump.back() = ';';
  dump += "\n-- the next statement\nSELECT count(*) FROM invoices;";
  ASSERT_TRUE(docstore::splice_text_diffed(d->document(), doc_text_id(*d), dump));
  d->frame();
  CodeEditor& e = host(*d).editor;
  size_t mid = dump.find("(5000,");
  // An empty selection is a caret. Placing it deep in the line makes the next frame show that part
  // instead of the beginning.
  e.set_selection(mid, mid);
  d->frame();
  const Colors& c = d->runtime().theme().colors;
  Pixmap p = d->render();
  Rect row{22, 26, 618, 48};
  EXPECT_TRUE(shows(p, row, c.hue_integer, 1, 40)) << "numbers";
  EXPECT_TRUE(shows(p, row, c.hue_text, 1, 40)) << "strings";
  // Characters are drawn right up to both edges, the ones cut there too.
  auto inked = [&](double x0, double x1) {
    // Any colour of text counts as ink: the red and blue distances from the ground are added up
    // and must exceed 60, which leaves out faint differences.
    auto g = c.code_ground.to_rgba8();
    for (int y = 26; y < 48; ++y)
      for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x) {
        auto px = p.pixel(x, y).to_rgba8();
        if (std::abs(int(px[0]) - int(g[0])) + std::abs(int(px[2]) - int(g[2])) > 60) return true;
      }
    return false;
  };
  EXPECT_TRUE(inked(22, 32)) << "at the left edge";
  EXPECT_TRUE(inked(606, 618)) << "at the right edge";
  // Starts at 622, two past the editor's right edge, so a border on the edge itself is not
  // mistaken for text that escaped the clip.
  EXPECT_FALSE(shows(p, {622, 20, 640, 130}, c.hue_text, 1, 40)) << "nothing past the editor";
  save(*d, "code_editor_long_line");
}

TEST(WidgetPictures, TextInputs) {
  auto d = make_driver(
      [](Host& h) {
        h.show_editor = false;
        h.add_input("host", {20, 20, 300, 48}, false, "db.example.internal");
        h.add_input("password", {320, 20, 600, 48}, true, "correct horse");
      },
      {620, 68});
  save(*d, "text_input_rest");
  // Inside the first box, which spans x 20 to 300 and y 20 to 48. The host focuses the input on
  // this press, so the keys below go to it.
  d->click({200, 34});
  d->key(NamedKey::End);
  // Extends the selection backwards by a word from the end, so the focused picture shows selected
  // text as well as the ring.
  d->key(NamedKey::ArrowLeft, Modifiers{.shift = true, .control = true});
  d->frame();
  const Colors& c = d->runtime().theme().colors;
  EXPECT_TRUE(shows(d->render(), {18, 18, 302, 24}, c.focus_ring, 1, 40));
  save(*d, "text_input_focused");
  d->click({500, 34});
  d->frame();
  save(*d, "text_input_password_focused");
}

TEST(WidgetPictures, ContextMenu) {
  auto d = make_driver(
      [](Host& h) {
        h.editor_rect = {20, 20, 620, 120};
        for (const char* l :
             {"Increase query height", "Decrease query height", "Reset automatic query height"})
          h.menu.push_item(l);
      },
      {640, 260});
  fill_editor(*d);
  // The second rect is the whole window, the first a strip below the editor for the menu to open
  // at.
  host(*d).menu.open_anchored({20, 120, 620, 130}, {0, 0, 640, 260});
  d->frame();
  save(*d, "context_menu_rest");
  // Focus starts on the first item, so one ArrowDown brings it to the second, which is index 1 in
  // item_rect below.
  host(*d).menu.focus_first_action();
  d->key(NamedKey::ArrowDown);
  d->frame();
  Rect item = *host(*d).menu.item_rect(1);
  const Colors& c = d->runtime().theme().colors;
  Color wash = paint::lerp(chrome::shell::panel_ground(d->runtime().theme()), c.accent, 0.12f);
  // The wash is only 12 percent accent, so a channel where accent and panel differ by 100 moves by
  // 12. The tolerance has to stay below that, or the plain panel would pass too; 4 does.
  EXPECT_TRUE(shows(d->render(), item.inset(8, 4), wash, 1, 4));
  save(*d, "context_menu_focused");
}

TEST(WidgetPictures, EmptyState) {
  auto d = make_driver(
      [](Host& h) {
        h.show_editor = false;
        h.empty.emplace(EmptyState("No connection yet",
                                   "Connect to a PostgreSQL, MySQL or SQLite database to browse "
                                   "its schema and run queries.")
                            .with_action("New connection", "db.new-connection")
                            .with_icon_size(56));
      },
      {640, 420});
  d->frame();
  save(*d, "empty_state_rest");
  // Read after a frame, because the button gets its place when the empty state is laid out.
  Rect b = host(*d).empty->button_rect();
  const Colors& c = d->runtime().theme().colors;
  EXPECT_TRUE(shows(d->render(), b.inset(4, 4), c.accent));
  // Hover comes from a real pointer move through the host, focus is set directly. The check below
  // looks for the hover colour, which proves that the move arrived.
  d->move(b.center());
  host(*d).empty->set_focused(true);
  d->frame();
  EXPECT_TRUE(shows(d->render(), b.inset(4, 4), c.accent_hover));
  save(*d, "empty_state_focused");
}

TEST(WidgetPictures, ButtonsAndStatusBubble) {
  auto d = make_driver(
      [](Host& h) {
        h.show_editor = false;
        using widget::button::Button;
        // Two rows of the same three buttons, the second with the flag before the style set to
        // true. The colour checks below sample the upper row.
        h.buttons = {
            Button{"Cancel", {20, 20, 110, 52}, 6, 12.5, false, widget::button::kSecondary},
            Button{"Save", {120, 20, 196, 52}, 6, 12.5, false, widget::button::kPrimary},
            Button{"Run", {206, 20, 282, 52}, 6, 12, false, widget::button::kDanger},
            Button{"Cancel", {20, 64, 110, 96}, 6, 12.5, true, widget::button::kSecondary},
            Button{"Save", {120, 64, 196, 96}, 6, 12.5, true, widget::button::kPrimary},
            Button{"Run", {206, 64, 282, 96}, 6, 12, true, widget::button::kDanger}};
        h.show_bubble = true;
      },
      {460, 160});
  // The bubble is poked first and the clock then moved on by 500 ms, so it is drawn partway
  // through its time and not at its first instant.
  host(*d).bubble.poke(time::now());
  d->advance(std::chrono::milliseconds(500));
  d->frame();
  const Colors& c = d->runtime().theme().colors;
  Pixmap p = d->render();
  EXPECT_TRUE(shows(p, {120, 20, 196, 52}, c.accent));
  EXPECT_TRUE(shows(p, {206, 20, 282, 52}, c.error));
  // The area takes in the bottom-right corner, where the pill ends at (448, 148). The tolerance is
  // as small as 2 so that a ground of similar colour is less likely to pass for the panel.
  EXPECT_TRUE(
      shows(p, {200, 100, 460, 160}, chrome::shell::panel_ground(d->runtime().theme()), 1, 2));
  save(*d, "buttons_and_status_bubble");
}

}  // namespace
}  // namespace brem_test
