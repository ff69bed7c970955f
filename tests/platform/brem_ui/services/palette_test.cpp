// The command palette, driven by keys in the headless driver as a user
// would: opening, filtering, running each kind of action, confirming,
// cancelling a long operation, and what it exposes to assistive technology.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/services/command_palette.hpp"
#include "services_app.hpp"

using namespace brem_ui;
using namespace services_test;
using Mode = CommandPalette::Mode;

namespace {

Modifiers ctrl() {
  Modifiers m;
  m.control = true;
  return m;
}

// The palette lists these seven actions in the order they are pushed, so adding, removing or
// reordering one changes the counts and indexes the tests check. Each exercises a different path:
// run at once, ask for text, confirm, refuse, run until cancelled, fail, or ask for text and then
// confirm.
ActionResource notes_resource() {
  ActionResource res("notes", "test.notes", "Notes");
  res.push(must(ActionSpec::document("add", "Add note", "test.doc", put("note", "hello"))));
  ActionSpec rename = ActionSpec::text_input(
      "rename", "Rename notes", {"value", "New name", "Notes"},
      brem_actions::make_text_closure(
          [](const std::string& t)
              -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
            // The closure runs on what the user typed and builds the payload from it. "Road trip"
            // becomes a put of the key "name", which the rename test reads back from the document.
            return brem_actions::EncodedAction{"test.doc", put("name", t).dump()};
          }),
      false);
  rename.inline_input = true;
  res.push(rename);
  res.push(std::move(must(ActionSpec::document("wipe", "Wipe all notes", "test.doc",
                                               put("wiped", "yes"))))
               .destructive());
  // The second argument to disable is the message shown to the user, both on the action's row and
  // after Enter. The key "k" exists only so that a test can prove the action never wrote it.
  res.push(
      std::move(must(ActionSpec::document("locked", "Locked action", "test.doc", put("k", "v"))))
          .disable("locked", "Unlock the notes first"));
  res.push(must(ActionSpec::operation("endless", "Endless job", 1, "test.op", op(-1))));
  res.push(must(ActionSpec::operation("failing", "Failing job", 1, "test.op", op(3, "fail"))));
  res.push(std::move(
      ActionSpec::text_input(
          "sql", "Run statement", {"value", "SQL query", "SELECT \u2026"},
          brem_actions::make_text_closure(
              [](const std::string& t)
                  -> brem::Expected<brem_actions::EncodedAction, brem_actions::ActionError> {
                // The typed statement travels inside the operation's own payload under "sql", so a
                // test can look for it in the root's last_payload once the operation has started.
                Json p = op(2);
                p["sql"] = t;
                return brem_actions::EncodedAction{"test.op", p.dump()};
              }),
          false)
          .with_operation(1, "test.op")
          .destructive()
          .execution(brem_actions::ExecutionSetting::tracked(true))));
  return res;
}

// Builds a catalog with a single hit whose address points at the "open" action of resource "t1".
// The resource handed to CatalogProvider must carry that same id and action, since Enter on the
// hit runs the linked action and Tab lists both.
std::shared_ptr<SearchProvider> tracks_provider() {
  ActionResource tracks("t1", "test.table", "tracks");
  tracks.push(
      must(ActionSpec::document("open", "Open tracks", "test.doc", put("opened", "tracks"))));
  tracks.push(must(ActionSpec::operation("browse", "Browse rows", 1, "test.op", op(2))));
  SearchCatalog cat("Catalog");
  // A failed publish ends the run here, because a gtest ASSERT cannot be used in a function that
  // returns a value.
  if (!cat.publish({{"t1", "public tracks Table",
                     SearchResult("tracks", "Catalog", brem_actions::ActionAddress{"t1", "open"},
                                  "public.tracks")}}))
    brem::fatal("catalog");
  return std::make_shared<CatalogProvider>(cat, std::vector<ActionResource>{tracks});
}

// One window with its palette, built afresh by each test so that no document or query carries
// over. The root pointer is null until ops_record fills it in through its address; tests then read
// the window's events, calls and polls from it.
struct PaletteRun {
  OpsRoot* root = nullptr;
  std::unique_ptr<headless::Driver> d;
  explicit PaletteRun(double scale = 1) {
    headless::Options o;
    o.scale = scale;
    d = std::make_unique<headless::Driver>(ops_record(&root,
                                                      [](OpsRoot& r) {
                                                        r.resources = {notes_resource()};
                                                        r.providers = {tracks_provider()};
                                                      }),
                                           o);
    // Draws once before any key is sent, so each test starts from a window that has already been
    // through a frame.
    d->frame();
  }
  CommandPalette& palette() { return *d->runtime().service<CommandPalette>(); }
  // Reads a text value from the root of the document. A missing key gives "(none)", which is how
  // tests show that an action did not run; a value that is not a string would throw.
  std::string doc(const char* key) {
    auto j = d->document().to_json();
    return j.contains(key) ? j[key].get<std::string>() : std::string("(none)");
  }
  // Opens the palette and types a query.
  void search(const std::string& q) {
    // Control-K toggles, so pressing it on an open palette would close it. When the palette is
    // already open, the query is added to whatever the field holds.
    if (!palette().is_open()) d->key_char("k", ctrl());
    d->type(q);
  }
  std::vector<std::string> texts() {
    // The scene holds what the last frame drew, so a new frame is needed before its texts reflect
    // the keys just sent.
    d->frame();
    std::vector<std::string> out;
    for (const TextRun* t : d->scene().texts()) out.push_back(t->text);
    return out;
  }
  // Looks for the words inside one text run at a time. A phrase that the palette draws as two runs
  // would not be found.
  bool shows(const std::string& s) {
    for (auto& t : texts())
      if (t.find(s) != std::string::npos) return true;
    return false;
  }
};

TEST(Palette, ControlKOpensOverTheWindowAndClosesAgain) {
  PaletteRun r;
  // Counts what reached the window under the palette. It must stay the same through all the typing
  // below and grow only once the palette is closed.
  int events_before = r.root->events;
  EXPECT_TRUE(r.d->key_char("k", ctrl()));
  ASSERT_TRUE(r.palette().is_open());
  EXPECT_EQ(r.palette().mode(), Mode::Search);
  // With an empty query every action and every hit is listed, actions first.
  ASSERT_EQ(r.palette().entries().size(), 8u);
  EXPECT_EQ(r.palette().entries()[0].title, "Add note");
  EXPECT_EQ(r.palette().entries().back().title, "tracks");
  EXPECT_TRUE(r.shows("Search or run an action"));
  EXPECT_EQ(r.d->runtime().text_input_kind(), TextInputKind::SingleLine);

  auto node = r.d->find("brem.palette");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, Role::Dialog);
  EXPECT_TRUE(node->modal);
  // Entry ids count from 0, so the last of the eight, seven actions and one hit, is number 7.
  EXPECT_TRUE(r.d->find("brem.palette.entry:7"));

  // Keys go to the palette, not to the window under it.
  r.d->type("zz");
  r.d->key(NamedKey::Backspace);
  EXPECT_EQ(r.palette().field_text(), "z");
  EXPECT_TRUE(r.d->key_char("k", ctrl()));
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_EQ(r.root->events, events_before);
  EXPECT_FALSE(r.d->find("brem.palette"));
  // A plain "k" is the window's.
  EXPECT_FALSE(r.palette().is_open());
  r.d->key_char("k");
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_GT(r.root->events, events_before);
}

TEST(Palette, TypingFiltersAndArrowsChoose) {
  PaletteRun r;
  r.search("job");
  ASSERT_EQ(r.palette().entries().size(), 2u);
  EXPECT_EQ(r.palette().entries()[0].title, "Endless job");
  EXPECT_EQ(r.palette().entries()[1].title, "Failing job");
  r.d->key(NamedKey::ArrowDown);
  EXPECT_EQ(r.palette().selected(), 1u);
  r.d->key(NamedKey::ArrowDown);
  EXPECT_EQ(r.palette().selected(), 1u);  // stays on the last
  r.d->key(NamedKey::ArrowUp);
  EXPECT_EQ(r.palette().selected(), 0u);
  // Typed after "job", this makes the query "jobxyz", which matches nothing and leaves no row for
  // Enter to act on.
  r.d->type("xyz");
  EXPECT_TRUE(r.palette().entries().empty());
  EXPECT_TRUE(r.shows("No matches for"));
  r.d->key(NamedKey::Enter);  // nothing to run
  EXPECT_EQ(r.palette().mode(), Mode::Search);
  r.d->key(NamedKey::Escape);
  EXPECT_FALSE(r.palette().is_open());
}

TEST(Palette, EnterRunsADocumentActionAndCloses) {
  PaletteRun r;
  r.search("add note");
  r.d->key(NamedKey::Enter);
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_EQ(r.doc("note"), "hello");
}

TEST(Palette, TextInputActionsCollectTheirTextInTheField) {
  PaletteRun r;
  r.search("rename");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Input);
  EXPECT_EQ(r.palette().field_text(), "");
  EXPECT_TRUE(r.shows("Notes"));  // the placeholder
  EXPECT_TRUE(r.shows("New name"));
  auto field = r.d->find("brem.palette.field");
  ASSERT_TRUE(field);
  EXPECT_EQ(field->label, "New name");
  EXPECT_EQ(field->description, "Notes");
  r.d->type("Road trip");
  r.d->key(NamedKey::Enter);
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_EQ(r.doc("name"), "Road trip");

  // Escape from the text goes back to the search with its query.
  r.search("rename");
  r.d->key(NamedKey::Enter);
  r.d->type("abandoned");
  r.d->key(NamedKey::Escape);
  EXPECT_EQ(r.palette().mode(), Mode::Search);
  EXPECT_EQ(r.palette().field_text(), "rename");
  // The value is still the one from the first half of the test, so the abandoned text never
  // reached the document.
  EXPECT_EQ(r.doc("name"), "Road trip");
}

TEST(Palette, DestructiveActionsAskFirst) {
  PaletteRun r;
  r.search("wipe");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Confirm);
  EXPECT_TRUE(r.shows("can change or delete data"));
  EXPECT_TRUE(r.d->find("brem.palette.confirm"));
  r.d->key(NamedKey::Escape);
  EXPECT_EQ(r.palette().mode(), Mode::Search);
  EXPECT_EQ(r.doc("wiped"), "(none)");
  // Escape kept the query and its match, so Enter alone leads back to the same confirmation
  // without typing again.
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Confirm);
  r.d->key(NamedKey::Enter);
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_EQ(r.doc("wiped"), "yes");
}

TEST(Palette, ADestructiveTextActionShowsItsTextBeforeRunning) {
  PaletteRun r;
  r.search("run statement");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Input);
  EXPECT_TRUE(r.shows("SELECT \u2026"));
  r.d->type("DELETE FROM tracks");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Confirm);
  EXPECT_TRUE(r.shows("DELETE FROM tracks"));
  r.d->key(NamedKey::Escape);  // back to the text, kept
  ASSERT_EQ(r.palette().mode(), Mode::Input);
  EXPECT_EQ(r.palette().field_text(), "DELETE FROM tracks");
  r.d->key(NamedKey::Enter);
  // Of the two Enters, the first submits the kept text and returns to the confirmation, and the
  // second confirms and starts the operation.
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Running);
  EXPECT_NE(r.root->last_payload.find("DELETE FROM tracks"), std::string::npos);
  r.d->settle();
  EXPECT_FALSE(r.palette().is_open());  // succeeded
}

TEST(Palette, ADisabledActionShowsItsMessage) {
  PaletteRun r;
  r.search("locked");
  ASSERT_EQ(r.palette().entries().size(), 1u);
  EXPECT_TRUE(r.palette().entries()[0].disabled);
  EXPECT_TRUE(r.shows("Unlock the notes first"));  // on its row already
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Message);
  EXPECT_EQ(r.palette().message(), "Unlock the notes first");
  EXPECT_EQ(r.doc("k"), "(none)");
  r.d->key(NamedKey::Escape);
  EXPECT_EQ(r.palette().mode(), Mode::Search);
}

TEST(Palette, ALongOperationRunsUntilEscapeCancelsIt) {
  PaletteRun r;
  r.search("endless");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Running);
  for (int i = 0; i < 5; ++i) {
    r.d->advance(std::chrono::milliseconds(16));
    r.d->frame();
  }
  EXPECT_EQ(r.palette().mode(), Mode::Running);
  EXPECT_TRUE(r.shows("Running"));
  auto node = r.d->find("brem.palette");
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->busy);
  EXPECT_TRUE(r.d->runtime().wants_frame());
  // Five frames ran, and each must poll the running operation at least once. The count is kept to
  // show that cancelling adds exactly one more.
  size_t polls = r.root->polls.size();
  EXPECT_GE(polls, 5u);
  for (const PollCall& p : r.root->polls) EXPECT_FALSE(p.cancel);

  r.d->key(NamedKey::Escape);  // the cancel, not a close
  EXPECT_TRUE(r.palette().is_open());
  // Escape only records the wish to cancel. The next frame carries it to the operation as a poll
  // with cancel set, and the answer to that poll ends the run.
  r.d->frame();
  ASSERT_EQ(r.root->polls.size(), polls + 1);
  EXPECT_TRUE(r.root->polls.back().cancel);
  ASSERT_EQ(r.palette().mode(), Mode::Message);
  EXPECT_EQ(r.palette().message(), "Cancellation requested");
  EXPECT_TRUE(r.d->find("brem.palette") && !r.d->find("brem.palette")->busy);
  r.d->settle();
  EXPECT_TRUE(r.d->settled());
  EXPECT_EQ(r.root->polls.size(), polls + 1);  // no poll after the end
}

TEST(Palette, AFailedOperationShowsWhy) {
  PaletteRun r;
  r.search("failing");
  r.d->key(NamedKey::Enter);
  ASSERT_EQ(r.palette().mode(), Mode::Running);
  r.d->settle();
  ASSERT_EQ(r.palette().mode(), Mode::Message);
  EXPECT_EQ(r.palette().message(), "it failed");
  EXPECT_EQ(r.palette().message_tone(), CommandPalette::Tone::Error);
  EXPECT_TRUE(r.shows("it failed"));
  EXPECT_TRUE(r.shows("test.failed"));
  // Its message is also shown when the palette was hidden while it ran.
  r.d->key(NamedKey::Enter);
  r.search("failing");
  r.d->key(NamedKey::Enter);
  // Hiding the palette does not cancel the operation: it runs on to its failure while settling,
  // and the palette takes up the message.
  r.d->key_char("k", ctrl());
  EXPECT_FALSE(r.palette().is_open());
  r.d->settle();
  EXPECT_EQ(r.palette().mode(), Mode::Message);
}

TEST(Palette, AnEntrysOtherActionsAreOneKeyAway) {
  PaletteRun r;
  r.search("tracks");
  ASSERT_EQ(r.palette().entries().size(), 1u);
  EXPECT_EQ(r.palette().entries()[0].source, "Catalog");
  r.d->key(NamedKey::Tab);
  ASSERT_EQ(r.palette().mode(), Mode::Actions);
  // Tab replaces the list of hits with the actions of the hit's resource, in the order
  // tracks_provider pushed them. Escape brings the hits back.
  ASSERT_EQ(r.palette().entries().size(), 2u);
  EXPECT_EQ(r.palette().entries()[0].title, "Open tracks");
  EXPECT_EQ(r.palette().entries()[1].title, "Browse rows");
  EXPECT_EQ(r.palette().selected(), 0u);  // the linked action
  r.d->key(NamedKey::Escape);
  EXPECT_EQ(r.palette().mode(), Mode::Search);
  EXPECT_EQ(r.palette().entries()[0].title, "tracks");
  r.d->key(NamedKey::ArrowRight);  // at the end of the text: the actions too
  ASSERT_EQ(r.palette().mode(), Mode::Actions);
  r.d->key(NamedKey::ArrowDown);
  r.d->key(NamedKey::Enter);
  EXPECT_EQ(r.palette().mode(), Mode::Running);
  r.d->settle();
  EXPECT_FALSE(r.palette().is_open());
  EXPECT_EQ(r.root->calls.back(), "start 1");

  // Enter on the hit itself runs its linked action.
  r.search("tracks");
  r.d->key(NamedKey::Enter);
  EXPECT_EQ(r.doc("opened"), "tracks");
}

TEST(Palette, AssistiveTechnologyCanDriveIt) {
  PaletteRun r;
  r.d->key_char("k", ctrl());
  // Setting the value replaces the field's text and filters at once, just as typing does.
  EXPECT_TRUE(r.d->semantic("brem.palette.field", SemanticAction::set_value("add")));
  EXPECT_EQ(r.palette().entries()[0].title, "Add note");
  auto item = r.d->find("brem.palette.entry:0");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->role, Role::ListItem);
  EXPECT_TRUE(item->selected);
  EXPECT_TRUE(r.d->semantic("brem.palette.entry:0", SemanticAction::of(ActionKind::Activate)));
  EXPECT_EQ(r.doc("note"), "hello");
  // Activating the row ran the action and closed the palette, so the same id no longer names
  // anything and the request is refused.
  EXPECT_FALSE(r.d->semantic("brem.palette.entry:0", SemanticAction::of(ActionKind::Activate)));
}

TEST(Palette, PointerChoosesRowsAndAClickOutsideCloses) {
  PaletteRun r;
  r.search("note");
  r.d->frame();
  // The card starts at 96, the larger of 16 and 800 * 0.12, so a click at 12 lands above it.
  r.d->click({640, 12});  // above the card
  EXPECT_FALSE(r.palette().is_open());
  r.search("add note");
  r.d->frame();
  // The first row sits under the field; clicking it runs it.
  double y = std::round(std::max(16.0, 800 * 0.12)) + 56 + 6 + 20;
  // The sum comes to 96 + 56 + 6 + 20 = 178, a point inside the first row. It repeats the
  // palette's layout by hand, so a change to the card's position or the field's height must be
  // made here too.
  r.d->click({640, y});
  EXPECT_EQ(r.doc("note"), "hello");
}

// Not a check: a picture of the open palette for a person to look at, when
// BREM_PALETTE_PNG names where to write it.
TEST(Palette, Picture) {
  const char* out = std::getenv("BREM_PALETTE_PNG");
  if (!out) GTEST_SKIP() << "set BREM_PALETTE_PNG to write a picture of the palette";
  PaletteRun r;
  r.search("no");
  r.d->key(NamedKey::ArrowDown);
  r.d->frame();
  // The variable is a prefix rather than a whole file name: "/tmp/p" gives "/tmp/p-search.png",
  // and the later pictures add their own endings.
  ASSERT_TRUE(r.d->save_png(std::string(out) + "-search.png"));
  r.d->key(NamedKey::Escape);
  r.search("run statement");
  r.d->key(NamedKey::Enter);
  r.d->type("DELETE FROM tracks WHERE milliseconds > 600000");
  r.d->key(NamedKey::Enter);
  r.d->frame();
  ASSERT_TRUE(r.d->save_png(std::string(out) + "-confirm.png"));
  // Three Escapes are needed to get out: from the confirmation to the text, from the text to the
  // search, and from the search to a closed palette. With fewer, the next query would be typed
  // into the wrong field.
  r.d->key(NamedKey::Escape);
  r.d->key(NamedKey::Escape);
  r.d->key(NamedKey::Escape);
  r.search("endless");
  r.d->key(NamedKey::Enter);
  r.d->advance(std::chrono::milliseconds(500));
  r.d->frame();
  ASSERT_TRUE(r.d->save_png(std::string(out) + "-running.png"));
  r.d->key(NamedKey::Escape);
  // This frame delivers the cancel and turns the running view into a message, which the following
  // Enter dismisses before the next search.
  r.d->frame();
  r.d->key(NamedKey::Enter);
  r.search("failing");
  r.d->key(NamedKey::Enter);
  r.d->settle();
  ASSERT_TRUE(r.d->save_png(std::string(out) + "-failed.png"));

  // A second window with its own document, drawn at twice the scale.
  PaletteRun hidpi(2);
  hidpi.search("track");
  hidpi.d->frame();
  ASSERT_TRUE(hidpi.d->save_png(std::string(out) + "-search@2x.png"));
}

}  // namespace
