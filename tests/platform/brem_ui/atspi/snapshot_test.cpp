// The snapshot the bridge exports: keys that keep a node's identity across
// frames, the actions and targets each kind of node gets, and a protected
// node's value kept out of it.
#include "snapshot.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>

using namespace brem_ui;
using namespace brem_ui::atspi;

namespace {

AccessNode node(Role role, std::string label, std::optional<std::string> semantic = std::nullopt,
                std::optional<std::string> widget = std::nullopt) {
  AccessNode n;
  n.role = role;
  n.label = std::move(label);
  // The widget part falls back to "w" when only a semantic id is given: "run" alone becomes {"w",
  // "run"}, "w.same" alone becomes {"w.same", none}, and with neither the node keeps no id.
  if (semantic || widget) n.id = AccessId{widget.value_or("w"), semantic};
  return n;
}

AccessTree tree_of(std::vector<AccessNode> children) {
  AccessTree t;
  t.root = node(Role::Window, "Main");
  t.root.children = std::move(children);
  return t;
}

// Returns the first match in the order of the list, or null when no node has the name. The pointer
// goes into s.nodes, so the snapshot must outlive it.
const SnapNode* by_name(const Snapshot& s, std::string_view name) {
  for (const SnapNode& n : s.nodes)
    if (n.name == name) return &n;
  return nullptr;
}

}  // namespace

TEST(Snapshot, KeysStayWithTheirNodesAndNeverRepeat) {
  // Two nodes of one widget without semantic ids, and a semantic node after them.
  std::vector<AccessNode> kids = {node(Role::Label, "a", std::nullopt, "w.same"),
                                  node(Role::Label, "b", std::nullopt, "w.same"),
                                  node(Role::Button, "Run", "run"), node(Role::Label, "plain")};
  // "inner" has no id but hangs under a node that has one, so its key has to stay the same when
  // its parent moves.
  kids[2].children = {node(Role::Label, "inner")};
  Snapshot first = take_snapshot(tree_of(kids), "t", true, {800, 600});
  std::set<std::string> keys;
  for (const SnapNode& n : first.nodes) EXPECT_TRUE(keys.insert(n.key).second) << n.key;
  EXPECT_EQ(first.nodes.size(), 6u);
  EXPECT_NE(by_name(first, "a")->key, by_name(first, "b")->key);

  // A sibling inserted in front moves indexes, not the identity of nodes with ids.
  kids.insert(kids.begin(), node(Role::Button, "New", "new"));
  // "plain" has no id and moves from index 3 to 4, yet its key must not change. A key built from
  // the place among all siblings would fail here.
  Snapshot second = take_snapshot(tree_of(kids), "t", true, {800, 600});
  for (const char* name : {"a", "b", "Run", "inner", "plain"})
    EXPECT_EQ(by_name(first, name)->key, by_name(second, name)->key) << name;

  // Parents and children agree, in tree order.
  for (uint32_t i = 0; i < second.nodes.size(); ++i)
    for (uint32_t c : second.nodes[i].children) {
      // A parent comes before its children in the list, so one forward pass meets every parent
      // first.
      EXPECT_GT(c, i);
      EXPECT_EQ(second.nodes[c].parent, static_cast<int32_t>(i));
    }
  EXPECT_EQ(second.nodes[0].parent, -1);
}

TEST(Snapshot, ActionsAndTargetsFollowRoleIdsAndState) {
  // Each case is one node put alone under a window, with what take_snapshot must derive from it:
  // where actions are sent, which ones are offered, and whether it takes focus or typed text.
  struct Case {
    const char* what;
    AccessNode node;
    Target::Kind target;
    std::vector<NodeAction> actions;
    bool can_focus, editable;
  };
  AccessNode focusable = node(Role::Button, "Run", "run");
  focusable.focusable = true;
  AccessNode disabled = focusable;
  // The copy still has focusable set, so the expected can_focus of false can only come from
  // disabled.
  disabled.disabled = true;
  AccessNode closed = node(Role::TreeItem, "db", "tree.db");
  // Set to false, not left unset: a closed item offers Expand, while the button cases, which leave
  // the field unset, offer neither Expand nor Collapse.
  closed.expanded = false;
  AccessNode open = closed;
  open.expanded = true;
  AccessNode bar = node(Role::Splitter, "Bar", std::nullopt, "split");
  bar.focusable = true;
  std::vector<Case> cases = {
      {"button with a semantic id",
       focusable,
       Target::Kind::Semantic,
       {NodeAction::Click},
       true,
       false},
      {"disabled: listed, not focusable",
       disabled,
       Target::Kind::Semantic,
       {NodeAction::Click},
       false,
       false},
      {"closed tree item",
       closed,
       Target::Kind::Semantic,
       {NodeAction::Click, NodeAction::Expand},
       false,
       false},
      {"open tree item",
       open,
       Target::Kind::Semantic,
       {NodeAction::Click, NodeAction::Collapse},
       false,
       false},
      {"splitter reached by widget id",
       bar,
       Target::Kind::Widget,
       {NodeAction::Increment, NodeAction::Decrement},
       true,
       false},
      {"button without ids", node(Role::Button, "Ghost"), Target::Kind::None, {}, false, false},
      {"text input with a semantic id",
       node(Role::TextInput, "Name", "name"),
       Target::Kind::Semantic,
       {},
       false,
       true},
      // perform carries no text, so a widget-only input takes no set value.
      {"text input with a widget id",
       node(Role::MultilineTextInput, "SQL", std::nullopt, "sql"),
       Target::Kind::Widget,
       {},
       false,
       false},
      {"status",
       node(Role::Status, "Ready", std::nullopt, "status"),
       Target::Kind::Widget,
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    Snapshot s = take_snapshot(tree_of({c.node}), "t", false, {100, 100});
    ASSERT_EQ(s.nodes.size(), 2u) << c.what;
    const SnapNode& n = s.nodes[1];
    EXPECT_EQ(n.target.kind, c.target) << c.what;
    EXPECT_EQ(n.actions, c.actions) << c.what;
    EXPECT_EQ(n.can_focus, c.can_focus) << c.what;
    EXPECT_EQ(n.editable, c.editable) << c.what;
  }
}

TEST(Snapshot, AProtectedValueNeverLeavesTheWidget) {
  AccessNode password = node(Role::TextInput, "Password", "pw");
  password.value = "hunter2";
  password.is_protected = true;
  AccessNode name = node(Role::TextInput, "Name", "name");
  name.value = "Ada";
  Snapshot s = take_snapshot(tree_of({password, name}), "t", false, {100, 100});
  const SnapNode* p = by_name(s, "Password");
  ASSERT_TRUE(p);
  // Present but empty, not unset: the node is still a text field, and only its content is
  // withheld.
  EXPECT_EQ(p->text, std::optional<std::string>(""));
  EXPECT_TRUE(p->editable) << "a password can still be typed in";
  EXPECT_EQ(by_name(s, "Name")->text, std::optional<std::string>("Ada"));
  // Looks at the name, description and text of every node, not just the password's, since the
  // value could get out through another field too.
  for (const SnapNode& n : s.nodes) {
    EXPECT_EQ(n.name.find("hunter2"), std::string::npos);
    EXPECT_EQ(n.description.find("hunter2"), std::string::npos);
    EXPECT_EQ(n.text.value_or("").find("hunter2"), std::string::npos);
  }
}

TEST(Snapshot, AWindowIsAlwaysThereAndTextsAreValidUtf8) {
  // With no tree at all the window is made from the other arguments: the title becomes its name
  // and the size becomes bounds that start at (0, 0).
  Snapshot none = take_snapshot(std::nullopt, "Cobble", true, {640, 480});
  ASSERT_EQ(none.nodes.size(), 1u);
  EXPECT_EQ(none.nodes[0].role, Role::Window);
  EXPECT_EQ(none.nodes[0].name, "Cobble");
  EXPECT_EQ(none.nodes[0].bounds, (Rect{0, 0, 640, 480}));
  EXPECT_TRUE(none.window_focused);

  // A root that is not a window is shown inside one named by the title.
  AccessTree group;
  // The byte 0xff never occurs in valid UTF-8, so the name has to be repaired on the way. The
  // checks ask for valid text that still starts with "Body" and leave open what replaces the byte.
  group.root = node(Role::Group, "Body\xff");
  Snapshot wrapped = take_snapshot(group, "Cobble", false, {640, 480});
  ASSERT_EQ(wrapped.nodes.size(), 2u);
  EXPECT_EQ(wrapped.nodes[0].name, "Cobble");
  EXPECT_EQ(wrapped.nodes[1].role, Role::Group);
  EXPECT_TRUE(g_utf8_validate(wrapped.nodes[1].name.c_str(), -1, nullptr));
  EXPECT_EQ(wrapped.nodes[1].name.rfind("Body", 0), 0u);

  // Equal trees give equal snapshots, which is how an unchanged frame is skipped.
  EXPECT_EQ(take_snapshot(group, "Cobble", false, {640, 480}), wrapped);
  // Only the focus flag differs, and that has to count as a change, or a frame that just gains
  // focus would be skipped.
  EXPECT_NE(take_snapshot(group, "Cobble", true, {640, 480}), wrapped);
}
