// The connection form on its own: texts and engine, keys and presses against
// what was last painted, semantic actions, the saved record, the painted
// card and the accessibility subtree.
#include "connection_form/connection_modal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brem_ui/core/access_json.hpp"
#include "brem_ui/core/runtime.hpp"
#include "docstore/document.hpp"

namespace cobble {
namespace {

using brem_ui::ActionKind;
using brem_ui::NamedKey;
using brem_ui::Point;
using brem_ui::Rect;
using brem_ui::SemanticAction;

// With this window the 460 px card is centred at x = (1280 - 460) / 2 = 410, the figure the
// placement test expects. Changing the size moves every absolute coordinate in that test.
constexpr Rect kWindow{0, 0, 1280, 800};

// A form with the context the toolkit hands to event handling, and a painter.
class Form : public ::testing::Test {
 protected:
  // Sends one event; `consumed` tells whether the form took it.
  std::optional<ConnectionConfig> send(const brem_ui::Event& event,
                                       brem_ui::Modifiers modifiers = {}) {
    // The context is built anew for each event, so a consumed mark can't carry over from the one
    // before. The document and clipboard it refers to belong to the fixture and last the whole
    // test.
    brem_ui::EventCtx ctx{document, clipboard};
    ctx.modifiers = modifiers;
    std::optional<ConnectionConfig> saved = form.handle_event(event, ctx);
    consumed = ctx.consumed;
    return saved;
  }
  // Goes through the form's event handling, so keys follow the focus rules and a save by Enter
  // also closes the form. Calling form.save() directly does neither.
  std::optional<ConnectionConfig> key(NamedKey k, brem_ui::Modifiers modifiers = {}) {
    return send(brem_ui::KeyEvent{brem_ui::Key::named(k)}, modifiers);
  }
  void type(const std::string& text) { send(brem_ui::TextEvent{text}); }
  // The press event carries no position here; the form uses the pointer left by the last move, so
  // the move must go first. `consumed` and the result then describe the press alone.
  std::optional<ConnectionConfig> press(Point at) {
    send(brem_ui::PointerMoved{at});
    return send(brem_ui::PointerInput{});
  }
  // Drawing also refreshes the rectangles that presses are judged by: card_rect, save_rect,
  // cancel_rect, field_hits and engine_hits. The scene is cleared first so that text and command
  // checks see one paint, not the sum of several.
  void paint(Rect bounds = kWindow) {
    scene.reset();
    form.draw(scene, brem_ui::Affine::identity(), text, theme, bounds);
  }
  // Writes straight into the input, past the event handling, so a test can fill a field that is
  // hidden or has no focus.
  void set(FormField field, const std::string& value) { form.input_mut(field).set_text(value); }
  // Looks in the hits of the last paint, so paint() must have run with the field visible. A
  // missing field is recorded as a failure that doesn't stop the test, because the function has to
  // return a rectangle.
  Rect box(FormField field) const {
    for (const FieldHit& hit : form.field_hits)
      if (hit.field == field) return hit.rect;
    ADD_FAILURE() << "field not painted";
    return {};
  }
  // Gives one entry per text run, in scene order. A text wrapped over several lines is therefore
  // several entries, and a search for the whole of it would fail.
  std::vector<std::string> drawn_texts() const {
    std::vector<std::string> out;
    for (const brem_ui::TextRun* run : scene.texts()) out.push_back(run->text);
    return out;
  }

  ConnectionModal form;
  docstore::Document document;
  brem_ui::MemoryClipboard clipboard;
  bool consumed = false;
  brem_ui::Scene scene;
  brem_ui::TextRenderer text;
  brem_ui::Theme theme = brem_ui::Theme::light();
};

// parse_port itself is strict: it takes one optional plus sign and leading zeros but no white
// space, and it accepts 0. Trimming, the default for an empty text and the refusal of 0 show up in
// the saving tests below.
TEST(PortText, ReadsAnUnsignedSixteenBitDecimal) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  };
  // An empty pair of braces means no port. That differs from the "0" case, where the optional
  // holds the value 0. 65535 and 65536 sit on either side of the sixteen-bit limit.
  const Case cases[] = {
      {"5432", 5432}, {"+5433", 5433},     {"65535", 65535}, {"00080", 80},
      {"0", 0},       {"65536", {}},       {"-1", {}},       {" 5432", {}},
      {"5432 ", {}},  {"54a2", {}},        {"+", {}},        {"", {}},
      {"++1", {}},    {"99999999999", {}}, {"\xD9\xA1", {}},  // an Arabic-Indic digit
  };
  for (const Case& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << "\"" << c.text << "\"";
}

TEST_F(Form, OpeningAndSavingAtOnceGivesTheDefaultPostgresRecord) {
  form.open();
  EXPECT_TRUE(form.is_open);
  EXPECT_EQ(form.focused, FormField::Name);
  EXPECT_TRUE(form.input(FormField::Name).is_focused());
  // A direct call builds the record and leaves the form open; closing comes with Enter, a press on
  // Save or the semantic action.
  const std::optional<ConnectionConfig> saved = form.save();
  ASSERT_TRUE(saved);
  const ConnectionConfig& r = *saved;
  EXPECT_TRUE(form.is_open) << "saving alone does not close";
  EXPECT_EQ(r.name, "New connection");
  EXPECT_EQ(r.engine, EngineKind::Postgres);
  EXPECT_EQ(r.host, "localhost");
  EXPECT_EQ(r.port, 5432);
  // Joining the four texts checks them together: the sum is empty only if each part is.
  EXPECT_EQ(r.database + r.user + r.password + r.file_path, "");
  EXPECT_FALSE(r.connected);
  EXPECT_FALSE(r.is_sample);
  EXPECT_NE(form.save()->id, r.id) << "every save is a new connection";
}

TEST_F(Form, SavedRecordCarriesTheTextsAsTyped) {
  form.open();
  struct Case {
    const char* name;
    const char* saved_name;
  };
  // The name is the one text trimmed into the record, and a name with nothing left becomes
  // "Untitled". The texts further down keep their outer spaces.
  for (const Case& c :
       {Case{"   ", "Untitled"}, Case{"", "Untitled"}, Case{"  orders db \t", "orders db"},
        // No-break and em spaces are white space too.
        Case{"\xC2\xA0orders\xE2\x80\x83", "orders"}}) {
    set(FormField::Name, c.name);
    EXPECT_EQ(form.save()->name, c.saved_name) << "\"" << c.name << "\"";
  }

  set(FormField::Host, " db.example ");
  set(FormField::Port, "+6432");
  set(FormField::Database, " sales");
  set(FormField::User, "ann ");
  set(FormField::Password, " p w ");
  set(FormField::FilePath, "/tmp/ignored.db");
  // value() throws if the save was refused, so a refusal ends the test here instead of letting the
  // checks read an absent record.
  ConnectionConfig r = form.save().value();
  EXPECT_EQ(r.host, " db.example ");
  EXPECT_EQ(r.port, 6432);
  EXPECT_EQ(r.database, " sales");
  EXPECT_EQ(r.user, "ann ");
  EXPECT_EQ(r.password, " p w ");
  EXPECT_EQ(r.file_path, "/tmp/ignored.db") << "hidden fields are copied too";

  // An empty port is the chosen engine's default.
  set(FormField::Port, "");
  for (EngineKind e : {EngineKind::Postgres, EngineKind::Mysql, EngineKind::Sqlite}) {
    // Switching with an empty port fills in the new engine's default: going to MySQL writes 3306.
    // The port has to be cleared again after the switch, or the save would read that text and
    // never reach its own fallback for an empty one.
    form.set_engine(e);
    set(FormField::Port, "");
    EXPECT_EQ(form.save()->port, e.default_port()) << e.display_name();
  }
  // A SQLite record keeps the host the form opened with.
  form.open();
  // Opening has just put "localhost" back in place of " db.example ". The host input is hidden for
  // SQLite, but its text still goes into the record.
  form.set_engine(EngineKind::Sqlite);
  EXPECT_EQ(form.save()->host, "localhost");
}

TEST_F(Form, AServerPortMustBeANumberFromOneTo65535) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;  // none: refused
  };
  const Case cases[] = {
      {"43792 ", 43792},  // a paste's trailing space
      {" 5433", 5433},
      {"\t6432\n", 6432},
      {"\xC2\xA0"
       "5434",
       5434},  // a no-break space too
      {"+5435", 5435},
      {"00080", 80},
      {"1", 1},
      {"65535", 65535},
      {"", 5432},
      {"  ", 5432},
      {"437920", {}},
      {"65536", {}},
      {"-1", {}},
      {"abc", {}},
      {"0", {}},
      {"54 32", {}},
      {"+", {}},
  };
  // Each case opens the form again, because an accepted port closes it and a refused one leaves
  // its text, note and focus behind. Opening also selects PostgreSQL, which is why an empty or
  // blank port is expected to save as 5432.
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + std::string(c.text) + "\"");
    form.open();
    set(FormField::Port, c.text);
    const std::optional<ConnectionConfig> saved = key(NamedKey::Enter);
    // This asks whether a port is expected at all, not whether it is nonzero.
    if (c.port) {
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->port, *c.port);
      EXPECT_FALSE(form.is_open);
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_TRUE(form.is_open);
    // Opening focused Name, so finding Port focused here shows that the refusal moved the focus to
    // the field that needs mending.
    EXPECT_EQ(form.focused, FormField::Port);
    EXPECT_TRUE(form.input(FormField::Port).is_focused());
    EXPECT_TRUE(form.port_refused);
    EXPECT_EQ(form.input(FormField::Port).text(), c.text) << "the typed text is kept to mend";
  }

  // Every road to saving refuses, the note is painted and told, and a
  // mended port saves.
  form.open();
  set(FormField::Port, "65536");
  // The port text isn't empty, so the switch leaves "65536" in place and the bad value is still
  // there for the two attempts below.
  form.set_engine(EngineKind::Mysql);
  paint();
  EXPECT_FALSE(press(form.save_rect.center()));
  EXPECT_FALSE(
      form.perform_semantic_action("db.modal.save", SemanticAction::of(ActionKind::Activate)));
  EXPECT_TRUE(form.is_open);
  // The first paint came before the refusal. The note reaches the scene only when the form is
  // drawn again.
  paint();
  const std::vector<std::string> texts = drawn_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), kPortNote), texts.end());
  // Builds the tree anew on each call, so it shows the form as it is at that moment. The node is
  // returned by value because the tree it comes from is gone when the lambda ends. If there is no
  // Port node, the result is an empty one with no description.
  const auto port_node = [&] {
    const std::optional<brem_ui::AccessNode> dialog = form.accessibility();
    if (!dialog) return brem_ui::AccessNode{};
    for (const brem_ui::AccessNode& n : dialog->children)
      if (n.label == "Port") return n;
    return brem_ui::AccessNode{};
  };
  EXPECT_EQ(port_node().description, kPortNote);
  set(FormField::Port, "3307");
  std::optional<ConnectionConfig> saved = key(NamedKey::Enter);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->port, 3307);
  EXPECT_EQ(saved->engine, EngineKind::Mysql);

  // Opening again forgets the note.
  form.open();
  paint();
  const std::vector<std::string> fresh = drawn_texts();
  EXPECT_EQ(std::find(fresh.begin(), fresh.end(), kPortNote), fresh.end());
  EXPECT_EQ(port_node().description, "");

  // SQLite dials no port: its hidden text never stands in the way.
  form.open();
  set(FormField::Port, "abc");
  form.set_engine(EngineKind::Sqlite);
  saved = key(NamedKey::Enter);
  ASSERT_TRUE(saved);
  // The port is SQLite's default of 0, the value refused for a server engine; "abc" is neither
  // parsed nor reported.
  EXPECT_EQ(saved->port, 0);
}

TEST_F(Form, OpeningAgainResetsTextsAndEngine) {
  form.open();
  // The cast relies on the fields being numbered from 0 without gaps, in the same order as
  // form.inputs. Hidden fields are filled as well, so the reopening below has something to reset
  // in each of them.
  for (size_t i = 0; i < kFormFieldCount; ++i) set(static_cast<FormField>(i), "typed");
  form.set_engine(EngineKind::Sqlite);
  key(NamedKey::Escape);
  ASSERT_FALSE(form.is_open);
  EXPECT_EQ(form.input(FormField::Password).text(), "typed") << "closing keeps the texts";

  form.open();
  EXPECT_EQ(form.engine, EngineKind::Postgres);
  EXPECT_EQ(form.input(FormField::Name).text(), "New connection");
  EXPECT_EQ(form.input(FormField::Host).text(), "localhost");
  EXPECT_EQ(form.input(FormField::Port).text(), "5432");
  for (FormField f :
       {FormField::Database, FormField::User, FormField::Password, FormField::FilePath}) {
    EXPECT_EQ(form.input(f).text(), "") << form_field_info(f).key;
  }
  EXPECT_EQ(form.focused, FormField::Name);
}

// The text alone decides, not where it came from. 3306 is filled in by the switch to MySQL, yet it
// stays when PostgreSQL is chosen next, since by then the field is no longer empty.
TEST_F(Form, EngineSwitchFillsOnlyAnEmptyPort) {
  form.open();
  form.set_engine(EngineKind::Mysql);
  EXPECT_EQ(form.input(FormField::Port).text(), "5432") << "a port already there stays";
  set(FormField::Port, "");
  form.set_engine(EngineKind::Sqlite);
  EXPECT_EQ(form.input(FormField::Port).text(), "");
  form.set_engine(EngineKind::Mysql);
  EXPECT_EQ(form.input(FormField::Port).text(), "3306");
  form.set_engine(EngineKind::Postgres);
  EXPECT_EQ(form.input(FormField::Port).text(), "3306");
}

TEST_F(Form, TabCyclesThroughTheVisibleFieldsOnly) {
  form.open();
  std::vector<FormField> seen;
  // Six fields are visible for a server engine and opening focuses Name, so the sixth Tab comes
  // back to Name and the seventh shows the cycle starting over at Host.
  for (int i = 0; i < 7; ++i) {
    key(NamedKey::Tab, {.shift = i % 2 == 1});  // Shift does not reverse
    seen.push_back(*form.focused);
  }
  EXPECT_EQ(seen, (std::vector<FormField>{FormField::Host, FormField::Port, FormField::Database,
                                          FormField::User, FormField::Password, FormField::Name,
                                          FormField::Host}));
  EXPECT_TRUE(consumed);

  // Host is hidden by SQLite: the focus moves to Name, then Tab alternates.
  form.set_engine(EngineKind::Sqlite);
  EXPECT_EQ(form.focused, FormField::Name);
  key(NamedKey::Tab);
  EXPECT_EQ(form.focused, FormField::FilePath);
  key(NamedKey::Tab);
  EXPECT_EQ(form.focused, FormField::Name);

  // No field focused: Tab starts at Name.
  form.focus_field(std::nullopt);
  key(NamedKey::Tab);
  EXPECT_EQ(form.focused, FormField::Name);

  // A hidden field focused by a semantic action counts as the first one.
  form.perform_semantic_action("db.modal.field:user", SemanticAction::of(ActionKind::Focus));
  ASSERT_EQ(form.focused, FormField::User);
  key(NamedKey::Tab);
  // User isn't among SQLite's two fields, so Tab steps as if from Name, the first, and lands on
  // the second.
  EXPECT_EQ(form.focused, FormField::FilePath);
  for (size_t i = 0; i < kFormFieldCount; ++i) {
    // The form's own `focused` and the focus flag in each input are separate state. This checks
    // that one input is flagged, and that it is the right one.
    EXPECT_EQ(form.inputs[i].is_focused(), i == static_cast<size_t>(FormField::FilePath));
  }
}

TEST_F(Form, KeysGoToTheFocusedFieldExceptEnterTabAndEscape) {
  form.open();
  set(FormField::Name, "");
  type("orders");
  key(NamedKey::Backspace);
  EXPECT_EQ(form.input(FormField::Name).text(), "order");
  key(NamedKey::Tab);
  type("db1");
  // Tab puts the caret after the text already there, so typing appends to "localhost" and doesn't
  // replace it.
  EXPECT_EQ(form.input(FormField::Host).text(), "localhostdb1");

  std::optional<ConnectionConfig> saved = key(NamedKey::Enter);
  ASSERT_TRUE(saved) << "Enter saves while a field holds the focus";
  EXPECT_EQ(saved->name, "order");
  EXPECT_EQ(saved->host, "localhostdb1") << "Enter is not given to the input";
  EXPECT_FALSE(form.is_open);
  EXPECT_EQ(form.focused, std::nullopt);

  form.open();
  // Escape returns no record: it closes the form without saving.
  EXPECT_FALSE(key(NamedKey::Escape));
  EXPECT_FALSE(form.is_open);
  EXPECT_TRUE(consumed);
}

TEST_F(Form, EventsWithoutAFocusedFieldAreLeftAlone) {
  form.open();
  form.focus_field(std::nullopt);
  send(brem_ui::TextEvent{"x"});
  EXPECT_FALSE(consumed);
  send(brem_ui::PointerMoved{{5, 5}});
  EXPECT_FALSE(consumed) << "a move is never the form's";
  EXPECT_EQ(form.pointer, (Point{5, 5}));
  key(NamedKey::ArrowLeft);
  EXPECT_TRUE(consumed) << "every key press is";
  // None of the texts set by opening contains an x, so one found here could only have come from
  // the text event.
  for (size_t i = 0; i < kFormFieldCount; ++i)
    EXPECT_EQ(form.inputs[i].text().find('x'), std::string::npos);
}

TEST_F(Form, PressesAreJudgedAgainstTheLastPaint) {
  form.open();
  paint();
  // A point 8 px in from the card's corner hits the card's padding, clear of every field, segment
  // and button.
  const Point on_card{form.card_rect.x0 + 8, form.card_rect.y0 + 8};

  // A field box focuses its field and places the caret there.
  press({box(FormField::Port).x0 + 12, box(FormField::Port).center().y});
  EXPECT_TRUE(consumed);
  EXPECT_EQ(form.focused, FormField::Port);
  EXPECT_EQ(form.input(FormField::Port).caret(), 0u);

  // On the card but on no control: nothing focused, still open.
  EXPECT_FALSE(press(on_card));
  EXPECT_TRUE(form.is_open);
  EXPECT_EQ(form.focused, std::nullopt);

  // The MySQL segment chooses MySQL; the card is not repainted yet, so the
  // SQLite segment is still where it was drawn.
  const Rect mysql = form.engine_hits[2].rect;
  press(mysql.center());
  EXPECT_EQ(form.engine, EngineKind::Mysql);
  press(form.engine_hits[0].rect.center());
  EXPECT_EQ(form.engine, EngineKind::Sqlite);

  // SQLite's shorter card moves the controls up: once painted, the new Save
  // position saves, and the old one lies below the card.
  const Rect old_save = form.save_rect;
  paint();
  // The SQLite card is 112 px plus one dialog gap shorter, and centring moves its bottom edge up
  // by half of that, at least 56 px. Save is 32 px high and keeps its distance from that edge, so
  // the old and new boxes can't overlap.
  EXPECT_LT(form.save_rect.y1, old_save.y0);
  std::optional<ConnectionConfig> saved = press(form.save_rect.center());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->engine, EngineKind::Sqlite);
  EXPECT_FALSE(form.is_open);
  form.open();
  // Opening chose PostgreSQL again, but nothing has been painted since, so the press is still
  // judged against the SQLite card. The old Save position lies below it and counts as outside: the
  // form closes and saves nothing.
  EXPECT_FALSE(press(old_save.center()));
  EXPECT_FALSE(form.is_open);

  form.open();
  paint();
  EXPECT_FALSE(press(form.cancel_rect.center()));
  EXPECT_FALSE(form.is_open);

  form.open();
  // No paint is needed after this opening, because the card rectangle from the last one still
  // stands. The point is 1 px left of the card.
  EXPECT_FALSE(press({form.card_rect.x0 - 1, form.card_rect.y0 + 50}));
  EXPECT_FALSE(form.is_open) << "a press outside the card closes without saving";
}

TEST_F(Form, SemanticActions) {
  struct Case {
    const char* id;
    SemanticAction action;
    bool saves;
    bool stays_open;
    EngineKind engine;
    std::optional<FormField> focused;
  };
  const SemanticAction activate = SemanticAction::of(ActionKind::Activate);
  const SemanticAction focus = SemanticAction::of(ActionKind::Focus);
  const SemanticAction toggle = SemanticAction::of(ActionKind::Toggle);
  const EngineKind pg = EngineKind::Postgres;
  // Engines answer Activate and Toggle but not Focus; fields answer Focus and Activate but not
  // Toggle; the two buttons act on Activate. Identifiers are matched by exact case, so "SQLite"
  // and "Port" name nothing. An action that isn't taken leaves the form as opened: PostgreSQL
  // chosen and Name focused.
  const Case cases[] = {
      {"db.modal.cancel", activate, false, false, pg, std::nullopt},
      {"db.modal.cancel", focus, false, true, pg, FormField::Name},
      {"db.modal.save", activate, true, false, pg, std::nullopt},
      {"db.modal.save", toggle, false, true, pg, FormField::Name},
      {"db.modal.engine:mysql", activate, false, true, EngineKind::Mysql, FormField::Name},
      {"db.modal.engine:sqlite", toggle, false, true, EngineKind::Sqlite, FormField::Name},
      {"db.modal.engine:mysql", focus, false, true, pg, FormField::Name},
      {"db.modal.engine:SQLite", activate, false, true, pg, FormField::Name},
      {"db.modal.engine:", activate, false, true, pg, FormField::Name},
      {"db.modal.field:file-path", focus, false, true, pg, FormField::FilePath},
      {"db.modal.field:password", activate, false, true, pg, FormField::Password},
      {"db.modal.field:user", toggle, false, true, pg, FormField::Name},
      {"db.modal.field:Port", activate, false, true, pg, FormField::Name},
      {"db.modal.other", activate, false, true, pg, FormField::Name},
  };
  for (const Case& c : cases) {
    // Opening resets engine and focus, so no case depends on the one before it.
    form.open();
    const std::optional<ConnectionConfig> saved = form.perform_semantic_action(c.id, c.action);
    EXPECT_EQ(saved.has_value(), c.saves) << c.id;
    EXPECT_EQ(form.is_open, c.stays_open) << c.id;
    EXPECT_EQ(form.engine, c.engine) << c.id;
    EXPECT_EQ(form.focused, c.focused) << c.id;
  }

  form.open();
  // Setting a value also focuses the field, without a separate Focus action.
  form.perform_semantic_action("db.modal.field:port", SemanticAction::set_value("6543"));
  EXPECT_EQ(form.input(FormField::Port).text(), "6543");
  EXPECT_EQ(form.focused, FormField::Port);

  // Closed, the form answers nothing at all.
  key(NamedKey::Escape);
  EXPECT_FALSE(form.perform_semantic_action("db.modal.save", activate));
  form.perform_semantic_action("db.modal.engine:sqlite", activate);
  // PostgreSQL is what the last opening chose; the action sent after Escape left it alone.
  EXPECT_EQ(form.engine, EngineKind::Postgres);
}

TEST_F(Form, CardSizeAndPlacementFollowTheEngine) {
  form.open();
  paint();
  const double gap = theme.dialog_gap, badge = theme.glyph_badge_size;
  // The fixed parts are written out and the rest comes from the theme, so the check follows a
  // theme whose gap or badge size changes. The card is centred by halving what remains of the 800
  // px.
  const double server_height = gap + 328 + gap + 32 + badge;
  EXPECT_EQ(form.card_rect, (Rect{410, (800 - server_height) / 2, 870, (800 + server_height) / 2}));
  EXPECT_EQ(form.save_rect, (Rect{770, form.card_rect.y1 - 48, 846, form.card_rect.y1 - 16}));
  EXPECT_EQ(form.cancel_rect, (Rect{670, form.card_rect.y1 - 48, 760, form.card_rect.y1 - 16}));

  // Host and Port share a row at 0.68 of its width, 12 px apart.
  const Rect host = box(FormField::Host), port = box(FormField::Port);
  // The row is the 460 px card less 24 px on each side, 412 px, and 412 * 0.68 = 280.16. Port gets
  // the rest after the 12 px gap, 119.84 px, and ends at 846 like Save. The tolerance is there
  // because 0.68 has no exact binary form.
  EXPECT_NEAR(host.width(), 280.16, 1e-9);
  EXPECT_NEAR(port.x0 - host.x1, 12, 1e-9);
  EXPECT_EQ(port.x1, 846);
  EXPECT_EQ(host.height(), 28);
  EXPECT_EQ(box(FormField::Database).y0 - box(FormField::Host).y0, 56);
  EXPECT_EQ(form.field_hits.size(), 6u);

  // Segments read SQLite, PostgreSQL, MySQL from the left.
  ASSERT_EQ(form.engine_hits.size(), 3u);
  EXPECT_EQ(form.engine_hits[0].engine, EngineKind::Sqlite);
  EXPECT_EQ(form.engine_hits[1].engine, EngineKind::Postgres);
  EXPECT_EQ(form.engine_hits[2].engine, EngineKind::Mysql);
  EXPECT_LT(form.engine_hits[0].rect.x1, form.engine_hits[1].rect.x0);
  // The note is read whole, on as many lines as the row's width needs.
  std::string note;
  for (const brem_ui::TextRun* run : scene.texts()) {
    // The note's lines are told apart by font size alone. 10.5 is exact in binary, so comparing
    // for inequality is sound. Any other text drawn at that size would end up in the joined note.
    if (run->size != 10.5) continue;
    EXPECT_LE(run->extent.width, 412) << run->text;
    // Wrapping drops the space at a line break, so one is put back between runs to recover the
    // sentence.
    note += (note.empty() ? "" : " ") + run->text;
  }
  EXPECT_EQ(note,
            "The password is kept in memory for this session only and is never written to disk.");

  form.set_engine(EngineKind::Sqlite);
  paint();
  const double sqlite_height = 216 + gap + 32 + badge;
  EXPECT_EQ(form.card_rect.height(), sqlite_height);
  EXPECT_EQ(form.card_rect.y0, (800 - sqlite_height) / 2) << "re-centred";
  EXPECT_EQ(form.save_rect.y1, form.card_rect.y1 - 16);
  ASSERT_EQ(form.field_hits.size(), 2u);
  EXPECT_EQ(form.field_hits[1].field, FormField::FilePath);
  EXPECT_EQ(box(FormField::FilePath).width(), 412);
  for (const std::string& t : drawn_texts()) EXPECT_EQ(t.find("password"), std::string::npos) << t;

  // A window smaller than the card leaves it hanging over the edges.
  paint({0, 0, 300, 200});
  // The card keeps its width and stays centred: (300 - 460) / 2 = -80. It isn't pushed back inside
  // the window.
  EXPECT_EQ(form.card_rect.x0, -80);
  EXPECT_LT(form.card_rect.y0, 0);
}

TEST_F(Form, FocusRingOutlinesTheFocusedBoxOnly) {
  form.open();
  form.focus_field(FormField::Database);
  paint();
  std::vector<Rect> ringed;
  // The ring is recognised by its colour among the stroked shapes. Comparing the whole list then
  // proves two things at once: there is exactly one ring, and it has the exact bounds of the
  // Database box.
  for (const brem_ui::Scene::Command& c : scene.commands()) {
    const auto* stroke = std::get_if<brem_ui::Scene::StrokeShape>(&c);
    if (!stroke || stroke->color != theme.colors.focus_ring) continue;
    if (const auto* rr = std::get_if<brem_ui::RoundedRect>(&stroke->shape))
      ringed.push_back(rr->rect);
  }
  EXPECT_EQ(ringed, std::vector<Rect>{box(FormField::Database)});
}

TEST_F(Form, PasswordIsMaskedOnScreenAndHiddenFromAssistiveTechnology) {
  const std::string secret = "s3cr3t-Pa55";
  form.open();
  form.focus_field(FormField::Password);
  type(secret);
  // Stops the test if the typing didn't arrive. Without the text in the input, the searches below
  // would find nothing and pass for the wrong reason.
  ASSERT_EQ(form.input(FormField::Password).text(), secret);
  paint();
  for (const std::string& t : drawn_texts()) EXPECT_EQ(t.find("s3cr3t"), std::string::npos) << t;

  const std::optional<brem_ui::AccessNode> tree = form.accessibility();
  ASSERT_TRUE(tree);
  // Searching the serialised tree covers labels, descriptions and values of all nodes it writes
  // out, not just the password's own. Looking for the start of the text also catches a partial
  // leak.
  EXPECT_EQ(brem_ui::access_to_json(*tree).dump().find("s3cr3t"), std::string::npos);
  const brem_ui::AccessNode* password = tree->find_semantic("db.modal.field:password");
  ASSERT_NE(password, nullptr);
  EXPECT_TRUE(password->is_protected);
  // The value is absent, not masked, so the node doesn't give away even the length.
  EXPECT_FALSE(password->value);
}

TEST_F(Form, AccessibilityDialog) {
  EXPECT_FALSE(form.accessibility()) << "closed: no node";
  form.open();
  set(FormField::Database, "sales");
  std::optional<brem_ui::AccessNode> dialog = form.accessibility();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->role, brem_ui::Role::Dialog);
  EXPECT_EQ(dialog->label, "New database connection");
  EXPECT_EQ(dialog->description, "Enter connection details. Passwords stay on this device.");
  EXPECT_TRUE(dialog->modal);
  EXPECT_FALSE(dialog->id);

  // Puts a node on one line so that whole lists can be compared. An empty value still prints " =",
  // as for User, while an absent one prints nothing, as for Password. "on" or "off" appears only
  // for nodes that can be checked.
  auto summary = [](const brem_ui::AccessNode& n) {
    std::string s = std::string(brem_ui::role_name(n.role)) + " " + n.label;
    if (n.semantic_id()) s += " " + *n.semantic_id();
    if (n.value) s += " =" + *n.value;
    if (n.checked) s += *n.checked ? " on" : " off";
    return s;
  };
  std::vector<std::string> children;
  for (const brem_ui::AccessNode& n : dialog->children) children.push_back(summary(n));
  EXPECT_EQ(children, (std::vector<std::string>{
                          "group Database engine",
                          "text-input Connection name db.modal.field:name =New connection",
                          "text-input Host db.modal.field:host =localhost",
                          "text-input Port db.modal.field:port =5432",
                          "text-input Database db.modal.field:database =sales",
                          "text-input User db.modal.field:user =",
                          "text-input Password db.modal.field:password",
                          "button Cancel db.modal.cancel",
                          "button Save connection db.modal.save",
                      }));
  std::vector<std::string> engines;
  for (const brem_ui::AccessNode& n : dialog->children[0].children) engines.push_back(summary(n));
  // The tree lists PostgreSQL, MySQL, SQLite, while the painted segments run SQLite, PostgreSQL,
  // MySQL. An index into one is therefore wrong for the other.
  EXPECT_EQ(engines, (std::vector<std::string>{
                         "radio-button PostgreSQL db.modal.engine:postgres on",
                         "radio-button MySQL db.modal.engine:mysql off",
                         "radio-button SQLite db.modal.engine:sqlite off",
                     }));

  // No node tells where it is; the field that takes the typing says so,
  // and no other node does.
  std::vector<std::string> focused;
  // A std::function, because the lambda calls itself to walk the children and a plain auto
  // variable can't be named in its own initialiser. It appends to `focused`, so the list must be
  // cleared before each further walk.
  std::function<void(const brem_ui::AccessNode&)> check = [&](const brem_ui::AccessNode& n) {
    EXPECT_FALSE(n.bounds) << summary(n);
    if (n.focused) focused.push_back(summary(n));
    if (n.semantic_id()) {
      EXPECT_TRUE(n.focusable) << summary(n);
    }
    for (const brem_ui::AccessNode& c : n.children) check(c);
  };
  check(*dialog);
  EXPECT_EQ(focused, std::vector<std::string>{
                         "text-input Connection name db.modal.field:name =New connection"});
  for (const auto& [field, want] :
       std::vector<std::pair<std::optional<FormField>, std::vector<std::string>>>{
           {FormField::Password, {"text-input Password db.modal.field:password"}},
           {FormField::Port, {"text-input Port db.modal.field:port =5432"}},
           {std::nullopt, {}}}) {
    form.focus_field(field);
    focused.clear();
    check(*form.accessibility());
    EXPECT_EQ(focused, want);
  }

  form.set_engine(EngineKind::Sqlite);
  // The tree is a snapshot, so it has to be fetched again after the engine changes.
  dialog = form.accessibility();
  children.clear();
  for (const brem_ui::AccessNode& n : dialog->children) children.push_back(summary(n));
  EXPECT_EQ(children, (std::vector<std::string>{
                          "group Database engine",
                          "text-input Connection name db.modal.field:name =New connection",
                          "text-input SQLite file path db.modal.field:file-path =",
                          "button Cancel db.modal.cancel",
                          "button Save connection db.modal.save",
                      }));
  // In the tree's order SQLite is the third engine, hence index 2.
  EXPECT_EQ(*dialog->children[0].children[2].checked, true);
}

}  // namespace
}  // namespace cobble
