// The ATK objects the bridge exports, read the way libatk-bridge reads them
// (ATK calls) and listened to the way it listens (ATK's global event
// listeners), without a bus: what each node answers, where its actions go,
// and which events a change of the tree sends.
#include "atk_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace brem_ui;
using namespace brem_ui::atspi;

namespace {

// A null object and an object without a name both read as "(none)", so event lines can be built
// from either.
std::string name_of(gpointer o) {
  const gchar* n = o ? atk_object_get_name(ATK_OBJECT(o)) : nullptr;
  return n ? n : "(none)";
}

// Every ATK signal the bridge turns into an AT-SPI event, one line each.
std::vector<std::string>* g_events = nullptr;

// Runs as a signal emission hook, where params[0] is the emitting object and the signal's own
// arguments follow. Returning TRUE keeps the hook installed, so it does so even when no test is
// collecting events.
gboolean record(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer) {
  if (!g_events) return TRUE;
  GSignalQuery q;
  g_signal_query(hint->signal_id, &q);
  std::string line = q.signal_name;
  // The detail says which state or property changed, giving lines such as "state-change:focused
  // Run off".
  if (hint->detail) line += std::string(":") + g_quark_to_string(hint->detail);
  line += " " + name_of(g_value_get_object(&params[0]));
  std::string sig = q.signal_name;
  if (sig == "state-change" && n > 2) line += g_value_get_boolean(&params[2]) ? " on" : " off";
  // The arguments are the child's index and the child itself, which arrives as a plain pointer and
  // not as an object value.
  if (sig == "children-changed" && n > 2)
    line += " " + std::to_string(g_value_get_uint(&params[1])) + " " +
            name_of(g_value_get_pointer(&params[2]));
  if ((sig == "text-insert" || sig == "text-remove") && n > 3)
    line += " " + std::to_string(g_value_get_int(&params[1])) + "+" +
            std::to_string(g_value_get_int(&params[2])) + " " + g_value_get_string(&params[3]);
  g_events->push_back(line);
  return TRUE;
}

// Fixture that applies access trees to an AtkTree and collects what comes out: events through the
// global listener, actions through the callback. The listeners are added once for the suite and
// stay, so g_events directs them to the running test's vector. TearDown clears it before the
// members are destroyed, so signals sent while the tree goes away are not recorded.
class AtkTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The listeners name signals, which exist once their types are in use;
    // the no-op object implements every ATK interface (as libatk-bridge does it).
    GObject* plain = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    AtkObject* noop = atk_no_op_object_new(plain);
    g_object_unref(noop);
    g_object_unref(plain);
    // Taking and releasing a class reference forces the type to be initialised, which registers
    // its signals. The interface line below does the same for windows.
    g_type_class_unref(g_type_class_ref(ATK_TYPE_OBJECT));
    g_type_default_interface_unref(g_type_default_interface_ref(ATK_TYPE_WINDOW));
    for (const char* e :
         {"Atk:AtkObject:state-change", "Atk:AtkObject:property-change",
          "Atk:AtkObject:children-changed", "Atk:AtkText:text-insert", "Atk:AtkText:text-remove",
          "Atk:AtkWindow:activate", "Atk:AtkWindow:deactivate"})
      ASSERT_NE(atk_add_global_event_listener(record, e), 0u) << e;
  }
  void SetUp() override { g_events = &events; }
  void TearDown() override { g_events = nullptr; }

  // With a semantic name the node gets an id in the "form" scope. Without one it has no id, unless
  // the caller sets it afterwards.
  static AccessNode node(Role role, std::string label, std::optional<std::string> semantic,
                         std::optional<Rect> bounds = std::nullopt) {
    AccessNode n;
    n.role = role;
    n.label = std::move(label);
    if (semantic) n.id = AccessId{"form", std::move(semantic)};
    n.bounds = bounds;
    return n;
  }

  // A window with a button, a name field, a password, a splitter and a status.
  static AccessTree form(std::string status = "Ready", bool name_focused = false,
                         std::string name_value = "Ada") {
    AccessTree t;
    t.root = node(Role::Window, "Form", std::nullopt, Rect{0, 0, 400, 300});
    AccessNode run = node(Role::Button, "Run", "run", Rect{10, 50, 160, 78});
    run.focusable = true;
    // Focus sits on exactly one of Run and Name, so flipping name_focused produces one loss and
    // one gain.
    run.focused = !name_focused;
    AccessNode name = node(Role::TextInput, "Name", "name");
    name.value = std::move(name_value);
    name.focusable = true;
    name.focused = name_focused;
    AccessNode pw = node(Role::TextInput, "Password", "pw");
    // The protected field carries a real value so that the tests can show it is never read out.
    pw.value = "hunter2";
    pw.is_protected = true;
    AccessNode editor = node(Role::MultilineTextInput, "SQL", std::nullopt);
    // An id without a semantic part is looked up by its first part, here "sql", and actions on
    // such a node go to a Widget target.
    editor.id = AccessId{"sql", std::nullopt};
    editor.value = "select 1;\nselect 2;";
    AccessNode bar = node(Role::Splitter, "Bar", std::nullopt);
    bar.id = AccessId{"bar", std::nullopt};
    AccessNode off = node(Role::Button, "Delete", "delete");
    off.disabled = true;
    AccessNode st = node(Role::Status, std::move(status), std::nullopt);
    st.id = AccessId{"status", std::nullopt};
    st.live = Live::Assertive;
    AccessNode tab = node(Role::Tab, "Data", "tab.data");
    tab.set_size = 3;
    tab.position_in_set = 2;
    t.root.children = {run, name, pw, editor, bar, off, st, tab};
    return t;
  }

  // The focused argument is the window's focus, not a node's: it decides whether the window is
  // active.
  void apply(const AccessTree& t, bool focused = true) {
    tree.apply(take_snapshot(t, "title", focused, {400, 300}));
  }
  // A missing node is recorded as a failure and returned as null, since ASSERT cannot be used in a
  // function that returns a value.
  AtkObject* get(std::string_view id) {
    AtkObject* o = tree.find(id);
    EXPECT_TRUE(o) << id;
    return o;
  }
  // ATK returns a new reference to the state set, which has to be released after the lookup.
  static bool has_state(AtkObject* o, AtkStateType s) {
    AtkStateSet* set = atk_object_ref_state_set(o);
    bool on = atk_state_set_contains_state(set, s);
    g_object_unref(set);
    return on;
  }
  // An end offset of -1 means up to the end of the text. The returned string belongs to the
  // caller, hence the copy and g_free.
  static std::string text_of(AtkObject* o) {
    gchar* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
    std::string s = t ? t : "";
    g_free(t);
    return s;
  }

  std::vector<std::string> events;
  std::vector<std::pair<Target, SemanticAction>> sent;
  // The tree is declared last because its callback writes to sent: members are destroyed in
  // reverse order, so the tree goes before the vectors.
  AtkTree tree{"program",
               [this](const Target& t, const SemanticAction& a) { sent.emplace_back(t, a); }};
};

TEST_F(AtkTreeTest, EachNodeAnswersItsRoleNameStatesAndInterfaces) {
  apply(form());
  AtkObject* app = tree.root();
  EXPECT_EQ(atk_object_get_role(app), ATK_ROLE_APPLICATION);
  EXPECT_EQ(name_of(app), "program");
  ASSERT_EQ(atk_object_get_n_accessible_children(app), 1);
  // This call returns an owned reference, released below, unlike get(), whose result is borrowed
  // from the tree.
  AtkObject* window = atk_object_ref_accessible_child(app, 0);
  EXPECT_EQ(atk_object_get_role(window), ATK_ROLE_FRAME);
  EXPECT_EQ(atk_object_get_parent(window), app);
  EXPECT_TRUE(ATK_IS_WINDOW(window));
  EXPECT_TRUE(has_state(window, ATK_STATE_ACTIVE));
  EXPECT_EQ(atk_object_get_n_accessible_children(window), 8);
  g_object_unref(window);

  struct Case {
    const char* id;
    AtkRole role;
    std::vector<AtkStateType> on, off;
    bool action, text, editable;
  };
  // Interfaces depend on the node's content as well as its role: the status has no value here and
  // so no text interface, while the SQL editor can be read but not edited. The disabled button
  // still has its action interface and only refuses when asked to act.
  std::vector<Case> cases = {
      {"run",
       ATK_ROLE_PUSH_BUTTON,
       {ATK_STATE_FOCUSABLE, ATK_STATE_FOCUSED, ATK_STATE_ENABLED},
       {ATK_STATE_EDITABLE},
       true,
       false,
       false},
      {"name",
       ATK_ROLE_ENTRY,
       {ATK_STATE_EDITABLE, ATK_STATE_SINGLE_LINE},
       {ATK_STATE_FOCUSED},
       false,
       true,
       true},
      {"pw", ATK_ROLE_PASSWORD_TEXT, {ATK_STATE_EDITABLE}, {}, false, true, true},
      {"sql", ATK_ROLE_TEXT, {ATK_STATE_MULTI_LINE}, {ATK_STATE_SINGLE_LINE}, false, true, false},
      {"bar", ATK_ROLE_SEPARATOR, {}, {}, true, false, false},
      {"delete",
       ATK_ROLE_PUSH_BUTTON,
       {},
       {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE},
       true,
       false,
       false},
      {"status", ATK_ROLE_STATUSBAR, {ATK_STATE_SHOWING}, {}, false, false, false},
      {"tab.data",
       ATK_ROLE_PAGE_TAB,
       {ATK_STATE_SELECTABLE},
       {ATK_STATE_SELECTED},
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    AtkObject* o = get(c.id);
    if (!o) continue;
    EXPECT_EQ(atk_object_get_role(o), c.role) << c.id;
    for (AtkStateType s : c.on) EXPECT_TRUE(has_state(o, s)) << c.id << " " << s;
    for (AtkStateType s : c.off) EXPECT_FALSE(has_state(o, s)) << c.id << " " << s;
    EXPECT_EQ(ATK_IS_ACTION(o), c.action) << c.id;
    EXPECT_EQ(ATK_IS_TEXT(o), c.text) << c.id;
    EXPECT_EQ(ATK_IS_EDITABLE_TEXT(o), c.editable) << c.id;
    EXPECT_TRUE(ATK_IS_COMPONENT(o)) << c.id;
    EXPECT_STREQ(atk_object_get_accessible_id(o), c.id);
  }

  // A protected value is withheld entirely. Even its length reads as 0, though the field stays
  // editable.
  EXPECT_EQ(text_of(get("pw")), "");
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(get("pw"))), 0);
  EXPECT_EQ(text_of(get("name")), "Ada");
  // Lines as a screen reader reads an editor, line by line.
  gint start = 0, end = 0;
  // "select 1;" takes offsets 0 to 8 and the newline 9, so offset 12 falls in the second line,
  // which runs from 10 up to but not including 19.
  gchar* line = atk_text_get_string_at_offset(ATK_TEXT(get("sql")), 12, ATK_TEXT_GRANULARITY_LINE,
                                              &start, &end);
  EXPECT_STREQ(line, "select 2;");
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 19);
  g_free(line);

  AtkAttributeSet* attrs = atk_object_get_attributes(get("tab.data"));
  std::vector<std::string> pairs;
  // ATK attributes come as a linked list whose order is part of the expectation below.
  for (GSList* l = attrs; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    pairs.push_back(std::string(a->name) + "=" + a->value);
  }
  atk_attribute_set_free(attrs);
  EXPECT_EQ(pairs, (std::vector<std::string>{"setsize=3", "posinset=2"}));
  EXPECT_EQ(atk_object_get_index_in_parent(get("tab.data")), 7);
}

TEST_F(AtkTreeTest, ActionsAreHandedOnNeverRunHere) {
  apply(form());
  AtkObject* run = get("run");
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(run)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(run), 0), "click");
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(run), 0));
  // The button has one action, so index 1 is out of range and is refused.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(run), 1));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(get("delete")), 0)) << "disabled";
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(run)));
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(get("status")))) << "not focusable";
  // These calls return nothing, so whether the text was handed on can only be seen in sent.
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(get("name")), "Grace");
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(get("pw")), "s3cret");
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(get("bar")), 0));

  // Five requests got through: the click, the focus, two texts and the splitter's action. The
  // three refused calls must not have reached the callback.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].first, (Target{Target::Kind::Semantic, "run"}));
  EXPECT_TRUE(sent[0].second.is(ActionKind::Activate));
  EXPECT_TRUE(sent[1].second.is(ActionKind::Focus));
  EXPECT_EQ(sent[2].first.id, "name");
  EXPECT_EQ(*sent[2].second.value(), "Grace");
  // A password can be set from outside although it cannot be read back.
  EXPECT_EQ(*sent[3].second.value(), "s3cret");
  EXPECT_EQ(sent[4].first, (Target{Target::Kind::Widget, "bar"}));
  // The splitter's first action is to increment, where a button's is to activate.
  EXPECT_TRUE(sent[4].second.is(ActionKind::Increment));
}

TEST_F(AtkTreeTest, ExtentsInWindowParentAndScreenCoordinates) {
  // The placement gives the window's origin on the screen and the scale by which node bounds are
  // multiplied.
  tree.set_placement(ScreenPlacement{{100, 200}, 2.0});
  apply(form());
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(get("run")), &x, &y, &w, &h, ATK_XY_WINDOW);
  // Bounds are left, top, right and bottom, while ATK wants position and size. With scale 2, {10,
  // 50, 160, 78} becomes x 20, y 100, width 150 * 2 = 300 and height 28 * 2 = 56.
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{20, 100, 300, 56}));
  atk_component_get_extents(ATK_COMPONENT(get("run")), &x, &y, &w, &h, ATK_XY_SCREEN);
  // Screen coordinates add the origin after scaling: 20 + 100 = 120 and 100 + 200 = 300.
  EXPECT_EQ((std::vector<gint>{x, y}), (std::vector<gint>{120, 300}));
  atk_component_get_extents(ATK_COMPONENT(get("run")), &x, &y, &w, &h, ATK_XY_PARENT);
  // The parent is the window node at 0, 0, so these equal the window coordinates.
  EXPECT_EQ((std::vector<gint>{x, y}), (std::vector<gint>{20, 100}));
  atk_component_get_extents(ATK_COMPONENT(get("name")), &x, &y, &w, &h, ATK_XY_SCREEN);
  EXPECT_EQ((std::vector<gint>{x, y, w, h}), (std::vector<gint>{-1, -1, -1, -1})) << "no bounds";
}

TEST_F(AtkTreeTest, ChangesAreAnnouncedAndObjectsKeepTheirIdentity) {
  apply(form());
  AtkObject* run = get("run");
  AtkObject* status = get("status");
  // The extra reference keeps this object alive after its node is gone, as a client holding it
  // would. It is released at the end of the test.
  g_object_ref(run);
  // The first apply may send events of its own, so they are dropped and only the differences are
  // compared.
  events.clear();

  // Focus moves to the name field, the status changes, the name's text
  // changes, the tab goes and a new button comes.
  AccessTree next = form("Ran 1 time", true, "Adam");
  next.root.children.pop_back();
  next.root.children.push_back(node(Role::Button, "Stop", "stop"));
  // Passing false also takes the focus from the window, which accounts for the last two events
  // expected below.
  apply(next, false);

  EXPECT_EQ(get("run"), run) << "a node that stayed keeps its object";
  EXPECT_EQ(get("status"), status);
  // Going from "Ada" to "Adam" is reported as one character inserted at offset 3, not as the whole
  // text replaced. The tab and the new button both have index 7, as one takes the other's place.
  std::vector<std::string> want = {
      "children-changed:remove Form 7 Data",
      "children-changed:add Form 7 Stop",
      "state-change:focused Run off",
      "state-change:focused Name on",
      "text-insert Name 3+1 m",
      "property-change:accessible-name Ran 1 time",
      "state-change:active Form off",
      "deactivate Form",
  };
  std::vector<std::string> got = events;
  // Both lists are sorted before comparing, so the test fixes which events are sent and how many,
  // but not their order.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // The same tree again: nothing to say.
  events.clear();
  // Applying an equal tree must be silent, or a client would be told of changes that did not
  // happen.
  apply(next, false);
  EXPECT_EQ(events, std::vector<std::string>{});

  // A node whose kind of object changes is replaced, and the client is told;
  // its child stays, under the new object.
  next.root.children[6].children = {node(Role::Label, "Detail", "detail")};
  // The child is added in a step of its own, so that its arrival does not mix with the events of
  // the replacement.
  apply(next, false);
  AtkObject* detail = get("detail");
  events.clear();
  AccessTree gained = next;
  // A GObject's interfaces are fixed by its type, so a status that gains text needs a new object
  // and cannot be changed in place.
  gained.root.children[6].value = "3 rows";  // the status now has a text to read
  apply(gained, false);
  EXPECT_NE(get("status"), status);
  EXPECT_TRUE(ATK_IS_TEXT(get("status")));
  EXPECT_EQ(get("detail"), detail);
  // The kept child must point to the new parent, otherwise a client walking upwards would reach
  // the replaced object.
  EXPECT_EQ(atk_object_get_parent(detail), get("status"));
  std::vector<std::string> replaced = events;
  std::sort(replaced.begin(), replaced.end());
  // The status is removed and added under the same name and index, and the child reports only its
  // new parent.
  EXPECT_EQ(replaced, (std::vector<std::string>{"children-changed:add Form 6 Ran 1 time",
                                                "children-changed:remove Form 6 Ran 1 time",
                                                "property-change:accessible-parent Detail"}));

  // A client still holding an object of a node that went meets a defunct one.
  next.root.children.erase(next.root.children.begin());
  // The button was the first child, so erasing it takes "run" out of the tree while the test still
  // holds its object.
  apply(next, false);
  EXPECT_EQ(tree.find("run"), nullptr);
  EXPECT_TRUE(has_state(run, ATK_STATE_DEFUNCT));
  // A defunct object answers with null or refusal and no longer repeats its last known values.
  EXPECT_EQ(atk_object_get_name(run), nullptr);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(run), 0));
  g_object_unref(run);
}

}  // namespace
