// Texts kept inside the area they are painted in: the wrapping helper, then
// the window with long table names and long errors at three window sizes,
// read back from the painted scene (and saved as pictures for a person to
// look at when $COBBLE_PNG_DIR is set). Also the direction controls that a
// name or a message may carry, which must not reorder what is drawn.
#include <algorithm>
#include <string>
#include <vector>

#include "app/status_line.hpp"
#include "app/text_fit.hpp"
#include "brem/utf8.hpp"
#include "support/app_fixture.hpp"
#include "support/eventually.hpp"
#include "support/pg_server.hpp"
#include "support/pictures.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::Rect;
using brem_ui::TextRun;

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kRlo = "\xE2\x80\xAE";  // U+202E, right-to-left override
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The lines joined as they read: a line ends at a space of the text unless
// a word was broken there.
std::string rejoin(const std::vector<std::string>& lines, std::string_view original) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty() && original.substr(0, out.size() + 1) == out + " ") out += " ";
    out += l;
  }
  return out;
}

// ---- wrap_lines ----

TEST(WrapLines, BreaksAtSpacesThenInsideLongWordsAndCutsTheLastLine) {
  brem_ui::TextRenderer text;
  const double width = 120;
  struct Case {
    const char* name;
    std::string text;
    size_t max_lines;
    bool cut;  // the last line ends with "…"
  };
  const std::string word(80, 'w');
  for (const Case& c : {
           Case{"short", "no such table: x", 6, false},
           Case{"words", "no such column: a_b in the statement that was run just now", 6, false},
           Case{"a word longer than the line", "table " + word + " is missing", 20, false},
           Case{"more than fits", "one two three four five six seven eight nine ten eleven", 2,
                true},
           // Short lines after line feeds: the lines that do not fit all fill the
           // last one, and one more line feed after them is still more.
           Case{"more lines than fit", "one\ntwo\nthree\nfour five six seven eight nine ten", 2,
                true},
           Case{"more lines than fit, each short", "one\ntwo\nthree\nfour\nfive\nsix seven eight",
                2, true},
           Case{"line feeds break", "first line\nsecond line", 6, false},
       }) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = wrap_lines(text, c.text, 12, width, c.max_lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), c.max_lines);
    for (const std::string& l : lines) {
      EXPECT_LE(text.measure(l, 12).width, width) << l;
      EXPECT_TRUE(brem::utf8::valid(l)) << "a cut never splits a character";
    }
    EXPECT_EQ(ends_with(lines.back(), kEllipsis), c.cut) << lines.back();
    if (c.cut) {
      EXPECT_GT(text.measure(lines.back(), 12).width, width - 30) << "filled to the edge";
    } else if (c.text.find('\n') == std::string::npos) {
      EXPECT_EQ(rejoin(lines, c.text), c.text) << "nothing is lost";
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"}));
    }
  }
  // Multi-byte characters are cut between characters, never inside one.
  const std::string accents =
      std::string(60, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(60, 'b');
  for (const std::string& l : wrap_lines(text, accents, 12, 50, 20)) {
    EXPECT_TRUE(brem::utf8::valid(l)) << l;
  }
  // … nor inside a character as it is drawn: a flag, a syllable of jamo and a
  // thumb with its skin tone each stay whole on one line.
  for (const std::string unit :
       {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}) {
    std::string run;
    for (int i = 0; i < 40; ++i) run += unit;
    for (const double room : {23.0, 37.0, 50.0, 61.0}) {
      for (const std::string& l : wrap_lines(text, run, 12, room, 80)) {
        EXPECT_EQ(l.size() % unit.size(), 0u) << unit << " cut at " << room << ": " << l;
      }
    }
  }
  EXPECT_TRUE(wrap_lines(text, "", 12, width, 6).empty());
  EXPECT_TRUE(wrap_lines(text, "x", 12, width, 0).empty());
}

// ---- the window ----

class LongTexts : public CleanEnvironment {
 protected:
  CobbleApp& open(double width, double height) {
    d.reset();
    d = launch({.width = width, .height = height});
    d->settle();
    return app();
  }
  CobbleApp& app() { return app_of(*d); }

  // Runs SQL without the gate and waits for its reply.
  void run(std::string sql) {
    app().run_sql(std::move(sql));
    d->settle();
  }

  std::vector<const TextRun*> runs_of_size(double size) {
    std::vector<const TextRun*> out;
    for (const TextRun* r : d->scene().texts())
      if (r->size == size) out.push_back(r);
    return out;
  }
  const TextRun* drawn_starting(std::string_view prefix) {
    for (const TextRun* r : d->scene().texts())
      if (r->text.rfind(prefix, 0) == 0) return r;
    return nullptr;
  }
  static Rect rect_of(const TextRun& r) {
    const brem_ui::Point o = r.origin();
    return {o.x, o.y, o.x + r.extent.width, o.y + r.extent.height};
  }

  void picture(const std::string& name) {
    d->frame();
    test_support::save_picture(d->render(), name);
  }

  // The results status as painted: its lines, top to bottom, each inside
  // the header's width and the header holding them all.
  std::vector<std::string> status_lines(const brem_ui::Color& color) {
    CobbleApp& a = app();
    std::vector<std::string> lines;
    double last_bottom = 0;
    for (const TextRun* r : runs_of_size(12)) {
      if (!(r->color == color)) continue;
      const Rect t = rect_of(*r);
      if (!a.results_header_rect.contains({t.x0, t.y0})) continue;
      EXPECT_GE(t.x0, a.content_rect.x0 + 12 - 0.01) << r->text;
      EXPECT_LE(t.x1, a.content_rect.x1 - 12 + 0.01) << r->text << " runs past the header";
      EXPECT_LE(t.y1, a.results_header_rect.y1 + 0.01) << r->text << " below the header";
      EXPECT_GE(t.y0, last_bottom - 0.01) << r->text << " overlaps the line above";
      last_bottom = t.y1;
      lines.push_back(r->text);
    }
    if (a.session.result) {
      EXPECT_GE(a.query_grid.viewport.y0, last_bottom) << "the grid moved down below the error";
    }
    return lines;
  }

  std::unique_ptr<brem_ui::headless::Driver> d;
};

struct WindowSize {
  double width, height;
  std::string name() const {
    return std::to_string(static_cast<int>(width)) + "x" + std::to_string(static_cast<int>(height));
  }
};
constexpr WindowSize kSizes[] = {{1280, 800}, {700, 800}, {320, 480}};

// A table name far longer than the top bar's room, browsed on the Data tab,
// and an error far longer than the results header's width.
TEST_F(LongTexts, NamesAndErrorsStayInsideTheirAreasAndTheErrorReadsWhole) {
  const std::string table = "a_table_with_an_extremely_long_name_that_keeps_going_and_going";
  const std::string column = "a_column_name_that_nobody_ever_created_in_this_table_at_all";
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(size.name());
    CobbleApp& a = open(size.width, size.height);
    run("CREATE TABLE \"" + table + "\" (id INTEGER PRIMARY KEY, v TEXT)");
    run("INSERT INTO \"" + table + "\" VALUES (1, 'one')");
    choose_table(a.session, a.schema_tree, {"main", table});
    d->settle();
    run("SELECT " + column + ", another_missing_column_with_a_long_name FROM \"" + table + "\"");
    ASSERT_EQ(a.session.status.kind, SessionStatus::Error);
    d->frame();

    // The browse target takes the room right of the tabs, cut to it; where
    // there is none it is not drawn (the Data band names the table).
    const std::string full = "main \xC2\xB7 " + table;
    const TextRun* target = drawn_starting("m");
    if (size.width >= 700) {
      ASSERT_NE(target, nullptr);
      EXPECT_TRUE(target->text == full || ends_with(target->text, kEllipsis)) << target->text;
      EXPECT_EQ(target->text == full, size.width >= 1280) << target->text;
    }
    for (const TextRun* r : d->scene().texts()) {
      if (r->size != 12 || rect_of(*r).y0 >= a.top_bar_height) continue;
      const Rect t = rect_of(*r);
      EXPECT_GE(t.x0, a.tab_hits.back().rect.x1) << "laid over the tabs: " << r->text;
      EXPECT_LE(t.x1, a.content_rect.x1 - 14 + 0.01) << r->text;
      EXPECT_NE(r->text, kEllipsis) << "an ellipsis alone names nothing";
    }

    // The error: every word of it on the screen, inside the header.
    const std::string whole = results_status_text(a.session);
    EXPECT_NE(whole.find(column), std::string::npos) << whole;
    const std::vector<std::string> lines = status_lines(d->runtime().theme().colors.error);
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 6u);
    if (size.width >= 700) {
      EXPECT_EQ(rejoin(lines, "\xE2\x9C\x95 " + whole), "\xE2\x9C\x95 " + whole)
          << "the whole error can be read on the screen";
    } else {
      // SQLite quotes the statement too, more than six lines of 300 px hold.
      EXPECT_EQ(lines.size(), 6u);
      EXPECT_TRUE(ends_with(lines.back(), kEllipsis)) << lines.back();
    }
    const std::optional<brem_ui::AccessNode> status = d->find("db.status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->description, whole) << "and by a screen reader";
    picture("long_texts_query_" + size.name());

    // The status bubble, shown, stays inside the window too, with a long
    // connection name in its line.
    a.session.connections.at(a.session.active).name =
        "Reporting replica for the quarterly finance close";
    a.poke_status_bubble();
    d->advance(std::chrono::milliseconds(500));
    d->frame();
    bool bubble = false;
    for (const TextRun* r : runs_of_size(11.5)) {
      bubble = true;
      EXPECT_GE(rect_of(*r).x0, a.bounds_rect.x0) << r->text;
      EXPECT_LE(rect_of(*r).x1, a.bounds_rect.x1) << r->text;
    }
    EXPECT_TRUE(bubble);
    picture("long_texts_bubble_" + size.name());

    // The sliding (or docked) navigator shows the long name cut in its row.
    if (a.is_narrow()) {
      a.toggle_navigator(true);
      d->settle();
    }
    bool in_navigator = false;  // from its header to the status bubble, painted next
    for (const TextRun* r : d->scene().texts()) {
      in_navigator =
          (in_navigator || r->text == "CONNECTIONS") && r->text.rfind("SQLite  ", 0) != 0;
      if (!in_navigator) continue;
      EXPECT_LE(rect_of(*r).x1, a.navigator_rect.x1) << r->text << " runs out of the navigator";
    }
    picture("long_texts_navigator_" + size.name());
    if (a.is_narrow()) {
      a.toggle_navigator(true);
      d->settle();
    }

    // The Data band: the name is cut, the rows shown stay readable.
    a.set_tab(WorkspaceTab::Data);
    d->settle();
    const TextRun* band = drawn_starting("main.a_table");
    ASSERT_NE(band, nullptr);
    const Rect b = rect_of(*band);
    EXPECT_LE(b.x1, a.content_rect.x1 - 12 + 0.01) << band->text << " runs past the edge";
    if (size.width >= 700) {
      EXPECT_TRUE(ends_with(band->text,
                            "rows 1\xE2\x80\x93"
                            "1 of 1"))
          << band->text;
    }
    picture("long_texts_data_" + size.name());
    a.set_tab(WorkspaceTab::Structure);
    d->settle();
    for (const TextRun* r : d->scene().texts()) {
      EXPECT_LE(rect_of(*r).x1, a.content_rect.x1 - 8 + 0.01) << r->text << " runs past the view";
      if (r->size == 16) break;  // the title; the tables below are the structure view's own
    }
    picture("long_texts_structure_" + size.name());
  }
}

TEST_F(LongTexts, AnErrorLongerThanSixLinesEndsItsSixthWithAnEllipsis) {
  CobbleApp& a = open(320, 480);
  std::string sql = "SELECT";
  for (int i = 0; i < 30; ++i)
    sql += std::string(i ? "," : "") + " missing_column_" + std::to_string(i);
  // SQLite names only the first missing column; an error text of our own
  // stands for a server's long message.
  a.session.status = SessionStatus::error("no such column: " + sql +
                                          " FROM a_table_whose_name_is_long_enough_to_matter");
  d->frame();
  d->frame();
  const std::vector<std::string> lines = status_lines(d->runtime().theme().colors.error);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(ends_with(lines.back(), kEllipsis)) << lines.back();
  const std::optional<brem_ui::AccessNode> status = d->find("db.status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->description, results_status_text(a.session)) << "whole, cut nowhere";
  picture("long_texts_error_cut_320x480");

  // A short status afterwards gives the room back.
  a.session.status = SessionStatus::ready();
  d->frame();
  d->frame();
  EXPECT_EQ(a.results_header_rect.height(), a.results_header_height);
}

// A PostgreSQL error that carries a hint, on a table of a long name: the
// program shows the server's own words, and they read whole.
TEST_F(LongTexts, APostgresErrorWithAHintReadsWhole) {
  COBBLE_REQUIRE_PG(server);
  pgtest::ScratchDatabase db(server);
  {
    PgConnection c = pgtest::connect_or_fail(db.config());
    pgtest::must(c, "CREATE SCHEMA reporting_schema_for_the_quarterly_close");
    pgtest::must(c,
                 "CREATE TABLE reporting_schema_for_the_quarterly_close."
                 "customer_invoices_with_payment_terms_and_due_dates (invoice_number int, "
                 "customer_name text)");
  }
  for (const WindowSize& size : kSizes) {
    SCOPED_TRACE(size.name());
    CobbleApp& a = open(size.width, size.height);
    ConnectionConfig c = db.config();
    c.id = brem::Uuid::new_v4();
    c.name = "Reporting replica";
    a.add_connection(c, brem_ui::ActionContext::from(d->document()));
    d->settle();
    ASSERT_TRUE(a.session.connected) << a.session.status.text;
    const std::string schema = "reporting_schema_for_the_quarterly_close";
    const std::string table = "customer_invoices_with_payment_terms_and_due_dates";
    choose_table(a.session, a.schema_tree, {schema, table});
    d->settle();
    // A misspelt column: the server adds "Perhaps you meant to reference the
    // column …" as its hint.
    run("SELECT customer_nam FROM " + schema + "." + table);
    ASSERT_EQ(a.session.status.kind, SessionStatus::Error);
    d->frame();
    const std::string whole = results_status_text(a.session);
    const std::vector<std::string> lines = status_lines(d->runtime().theme().colors.error);
    EXPECT_EQ(rejoin(lines, "\xE2\x9C\x95 " + whole), "\xE2\x9C\x95 " + whole);
    if (const TextRun* target = drawn_starting(schema.substr(0, 3))) {
      EXPECT_GE(rect_of(*target).x0, a.tab_hits.back().rect.x1) << target->text;
    }
    picture("long_texts_pg_query_" + size.name());
    if (a.is_narrow()) a.toggle_navigator(true);
    a.schema_tree.expand(schema);
    d->settle();
    picture("long_texts_pg_navigator_" + size.name());
    if (a.is_narrow()) a.toggle_navigator(true);
    a.set_tab(WorkspaceTab::Data);
    d->settle();
    picture("long_texts_pg_data_" + size.name());
  }
}

// ---- direction controls ----

// A name carrying U+202E reads in the order it was written, with a visible
// mark where the control is, and the program's own words after it keep
// their order; the text itself is unchanged where it is kept.
TEST_F(LongTexts, DirectionControlsInNamesAndErrorsAreShownAsAMarkAndReorderNothing) {
  const std::string table = "bidi" + std::string(kRlo) + "txt.exe";
  const std::string shown = "bidi" + std::string(kReplacement) + "txt.exe";
  CobbleApp& a = open(1280, 800);
  run("CREATE TABLE \"" + table + "\" (name TEXT)");
  run("INSERT INTO \"" + table + "\" VALUES ('" + table + "')");
  choose_table(a.session, a.schema_tree, {"main", table});
  a.set_tab(WorkspaceTab::Data);
  d->settle();
  ASSERT_TRUE(a.session.table_page);
  EXPECT_EQ(a.session.table_page->rows.at(0).at(0).display(), table) << "the value is unchanged";

  std::vector<std::string> texts;
  for (const TextRun* r : d->scene().texts()) texts.push_back(r->text);
  auto drawn = [&](const std::string& s) {
    return std::find(texts.begin(), texts.end(), s) != texts.end();
  };
  for (const std::string& t : texts) {
    EXPECT_EQ(t.find(kRlo), std::string::npos) << "drawn with its override: " << t;
  }
  EXPECT_TRUE(drawn(shown)) << "in the navigator and the grid";
  EXPECT_TRUE(drawn("main.bidi" + std::string(kReplacement) +
                    "txt.exe   \xC2\xB7   rows 1\xE2\x80\x93"
                    "1 of 1"))
      << "the band's own words follow in their order";
  EXPECT_TRUE(drawn("main \xC2\xB7 " + shown));
  picture("bidi_data_1280x800");

  // A message carrying the override, as a server may send one back.
  a.set_tab(WorkspaceTab::Query);
  run("SELECT * FROM \"" + table + "_gone\"");
  ASSERT_EQ(a.session.status.kind, SessionStatus::Error);
  EXPECT_NE(a.session.status.text.find(kRlo), std::string::npos) << a.session.status.text;
  d->frame();
  for (const TextRun* r : d->scene().texts()) {
    EXPECT_EQ(r->text.find(kRlo), std::string::npos) << "drawn with its override: " << r->text;
  }
  const std::optional<brem_ui::AccessNode> status = d->find("db.status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->description.find(kRlo), std::string::npos)
      << "the text itself is kept for a screen reader";
  picture("bidi_error_1280x800");
}

}  // namespace
}  // namespace cobble
