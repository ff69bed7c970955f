// The connection form inside the window: the shortcut and the empty state
// open it; while open it takes every event and every "db.modal." action, is
// the whole accessibility tree, is painted last and answers the platform's
// text-input questions; a saved form becomes a connection.
#include <filesystem>
#include <string>

#include "support/app_fixture.hpp"
#include "support/temp_dir.hpp"

namespace cobble {
namespace {

using namespace testing_support;
using brem_ui::ActionKind;
using brem_ui::Modifiers;
using brem_ui::NamedKey;
using brem_ui::SemanticAction;

// Adds nothing to CleanEnvironment. Each test launches its own driver and reaches the window's
// root widget through app_of(*d), so the fixture carries no state from one test to the next.
class Form : public CleanEnvironment {};

const Modifiers kCtrl{.control = true};
const SemanticAction kActivate = SemanticAction::of(ActionKind::Activate);

// Each case gets a fresh window, because a form left open by one case would take the next case's
// key itself. With Control held, "n" opens the form and "N" does not.
TEST_F(Form, ControlOrSuperWithLowerCaseNOpensIt) {
  struct Case {
    const char* name;
    const char* character;
    Modifiers mods;
    bool opens;
  };
  const Case cases[] = {
      {"Control+N", "n", kCtrl, true},
      {"Super+N", "n", {.super = true}, true},
      {"Control+Shift+N types a capital N", "N", {.shift = true, .control = true}, false},
      {"N alone", "n", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = launch({.args = {"--empty"}});
    d->frame();
    // The return value says whether the window took the key. It is checked for the opening cases
    // alone, as this test makes no claim about who takes the others.
    const bool consumed = d->key_char(c.character, c.mods);
    EXPECT_EQ(app_of(*d).connection_form.is_open, c.opens);
    if (c.opens) {
      EXPECT_TRUE(consumed);
      EXPECT_EQ(app_of(*d).connection_form.focused, FormField::Name);
    }
  }
}

TEST_F(Form, WhileOpenItTakesEveryEventBeforeTheShortcutsAndTheWindow) {
  // A pending confirmation would take Escape if the form let it through.
  auto d = launch({.args = {"--confirm"}});
  d->settle();
  CobbleApp& app = app_of(*d);
  ASSERT_TRUE(app.pending_confirmation);
  // A copy taken before the form opens, so that the later comparison shows any character that
  // leaked into the editor.
  const std::string editor_text = app.editor.code.text();

  d->key_char("n", kCtrl);
  ASSERT_TRUE(app.connection_form.is_open);
  // Select-all comes first so that typing replaces whatever the name field opened with. Without
  // it, the exact comparison with "Orders" would depend on the field's initial text.
  d->key_char("a", kCtrl);
  d->type("Orders");
  // Control+N again is the focused input's business: the texts stay.
  EXPECT_TRUE(d->key_char("n", kCtrl));
  EXPECT_EQ(app.connection_form.input(FormField::Name).text(), "Orders");
  EXPECT_EQ(app.editor.code.text(), editor_text) << "typing reached the editor";

  EXPECT_TRUE(d->key(NamedKey::Escape));
  EXPECT_FALSE(app.connection_form.is_open);
  EXPECT_TRUE(app.pending_confirmation) << "Escape went past the form";
  EXPECT_EQ(app.session.connections.size(), 3u) << "Escape saves nothing";
}

// The two modes cover a window showing the empty state and one showing the editor, so each of the
// two find() checks has a mode in which the id could otherwise turn up.
TEST_F(Form, ItIsTheWholeAccessibilityTreeAndOnlyModalIdsReachIt) {
  for (const char* mode : {"--empty", "--status"}) {
    SCOPED_TRACE(mode);
    auto d = launch({.args = {mode}});
    d->settle();
    CobbleApp& app = app_of(*d);
    // Opened directly, so the result does not depend on the shortcut.
    app.connection_form.open();
    d->frame();

    std::optional<brem_ui::AccessNode> tree = d->access_tree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->role, brem_ui::Role::Dialog);
    EXPECT_EQ(tree->label, "New database connection");
    EXPECT_EQ(tree->children.size(), 9u) << "nothing of the window joins it";
    EXPECT_FALSE(d->find("empty_state"));
    EXPECT_FALSE(d->find("sql-editor"));

    // Compared with itself after the cancel, since the two modes do not start with the same number
    // of connections.
    const size_t connections = app.session.connections.size();
    EXPECT_FALSE(d->semantic("db.query.run", kActivate));
    EXPECT_FALSE(d->semantic("db.new-connection", kActivate));
    EXPECT_EQ(app.session.worker.pending(), 0u) << "nothing ran behind the form";
    EXPECT_TRUE(d->semantic("db.modal.no-such-control", kActivate)) << "every modal id is answered";
    // A true return proves little, as an unknown modal id gets one too. The checks therefore read
    // the form's state after each action.
    EXPECT_TRUE(d->semantic("db.modal.engine:mysql", kActivate));
    EXPECT_EQ(app.connection_form.engine, EngineKind::Mysql);
    EXPECT_TRUE(d->semantic("db.modal.cancel", kActivate));
    EXPECT_FALSE(app.connection_form.is_open);
    EXPECT_EQ(app.session.connections.size(), connections);
    EXPECT_FALSE(d->semantic("db.modal.save", kActivate)) << "closed: the form is out of reach";
  }
}

TEST_F(Form, TheEmptyStateButtonOpensItAtTheNextSynchronisation) {
  auto d = launch({.args = {"--empty"}});
  d->frame();
  CobbleApp& app = app_of(*d);
  // Activating the widget itself only leaves a request in it. The root widget takes the request up
  // in its next frame, hence the closed form just below.
  ASSERT_TRUE(app.empty_state.perform_action(ActionKind::Activate));
  EXPECT_FALSE(app.connection_form.is_open);
  d->frame();
  EXPECT_TRUE(app.connection_form.is_open);
  d->key(NamedKey::Escape);
  // Were the request still set after the first frame, this one would open the form again.
  d->frame();
  EXPECT_FALSE(app.connection_form.is_open) << "the press was taken once";
}

TEST_F(Form, IsPaintedLastAndAnswersForTheFocusedInput) {
  auto d = launch({.args = {"--status"}});
  d->settle();
  CobbleApp& app = app_of(*d);
  EXPECT_EQ(app.text_input_kind(), brem_ui::TextInputKind::MultiLine) << "the editor's, at first";
  d->key_char("n", kCtrl);
  d->frame();

  // Texts come in paint order, so the last one belongs to whatever was painted on top.
  const std::vector<const brem_ui::TextRun*> texts = d->scene().texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back()->text, "Save") << "nothing is painted over the form";
  bool shaded = false;
  for (const brem_ui::Scene::Command& c : d->scene().commands()) {
    const auto* fill = std::get_if<brem_ui::Scene::Fill>(&c);
    // Each scrim-coloured fill overwrites the flag, so the last one decides, and it has to cover
    // the whole window exactly.
    if (fill && fill->color == brem_ui::Theme::light().colors.scrim) {
      shaded = std::get<brem_ui::Rect>(fill->shape) == app.bounds_rect;
    }
  }
  EXPECT_TRUE(shaded) << "the window is shaded behind the card";

  EXPECT_EQ(app.text_input_kind(), brem_ui::TextInputKind::SingleLine);
  EXPECT_TRUE(app.ime_cursor_rect());
  // The form opens with Name focused, and five Tabs lead from there to Password. A changed field
  // order stops the test at the ASSERT below instead of showing up as a wrong input kind.
  for (int i = 0; i < 5; ++i) d->key(NamedKey::Tab);
  ASSERT_EQ(app.connection_form.focused, FormField::Password);
  EXPECT_EQ(app.text_input_kind(), brem_ui::TextInputKind::Password);

  const brem_ui::Rect name = app.connection_form.field_hits.front().rect;
  EXPECT_EQ(d->cursor_at(name.center()), brem_ui::CursorShape::Text);
  EXPECT_EQ(d->cursor_at({app.connection_form.card_rect.x0 - 20, 20}), std::nullopt)
      << "the editor's cursor does not show through the shade";

  // A press on the card but off every control leaves nothing focused.
  d->click({app.connection_form.card_rect.x0 + 4, app.connection_form.card_rect.y0 + 4});
  EXPECT_EQ(app.text_input_kind(), std::nullopt);
  d->key(NamedKey::Escape);
  EXPECT_EQ(app.text_input_kind(), brem_ui::TextInputKind::MultiLine);
}

TEST_F(Form, SavingInTheDocumentWorkspaceListsAndConnectsTheConnection) {
  // Declared before the driver and so destroyed after it: the window is gone by the time the
  // directory is removed.
  test_support::TempDir dir;
  const std::string file = (dir / "orders.db").string();
  auto d = launch({.args = {"--empty"}});
  d->frame();
  CobbleApp& app = app_of(*d);
  d->key_char("n", kCtrl);
  // The engine is chosen before the path, so that the path is set on a SQLite form.
  ASSERT_TRUE(d->semantic("db.modal.engine:sqlite", kActivate));
  // The spaces around the name are deliberate: the saved connection must be called "Orders"
  // without them.
  ASSERT_TRUE(d->semantic("db.modal.field:name", SemanticAction::set_value("  Orders ")));
  ASSERT_TRUE(d->semantic("db.modal.field:file-path", SemanticAction::set_value(file)));
  ASSERT_TRUE(d->semantic("db.modal.save", kActivate));
  EXPECT_FALSE(app.connection_form.is_open);
  // Choosing the engine and filling the fields log no action, so the save accounts for the single
  // entry.
  ASSERT_EQ(d->action_log().size(), 1u);
  EXPECT_EQ(d->action_log().back().name, "AddConnection");
  EXPECT_FALSE(d->action_log().back().error);

  // The connection is listed and its connect sent during synchronisation, so both the list and the
  // status are read after settling.
  d->settle();
  ASSERT_EQ(app.session.connections.size(), 1u);
  const ConnectionConfig& c = app.session.connections[0];
  EXPECT_EQ(c.name, "Orders");
  EXPECT_EQ(c.engine, EngineKind::Sqlite);
  EXPECT_EQ(c.file_path, file);
  EXPECT_TRUE(app.session.connected);
  EXPECT_FALSE(app.pending_connect);
  EXPECT_EQ(app.session.status, SessionStatus::info("Connected to Orders"));
  // The test never creates this file, so its presence shows that the connect used the path entered
  // in the form.
  EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace cobble
