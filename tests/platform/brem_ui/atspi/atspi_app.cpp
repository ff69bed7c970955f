// A window for the AT-SPI test: a small form whose accessibility tree has a
// node of each kind the bridge maps, and whose tree shows what its actions
// did, so a client on the bus can see the window react. BREM_TEST_PRESENTED
// names a file that receives the number of each frame presented.
#include <cstdlib>
#include <fstream>
#include <string>

#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/launch.hpp"
#include "brem_ui/render/paint.hpp"

namespace {

using namespace brem_ui;

// A child widget with a widget id only: its actions reach it through perform.
class SidebarBar : public Widget {
 public:
  std::string_view type_name() const override { return "atspi_app::SidebarBar"; }
  std::optional<std::string> widget_id() const override { return "demo.split"; }
  Rect bounds() const override { return {300, 90, 306, 400}; }
  bool is_focusable() const override { return true; }
  std::optional<AccessNode> accessibility() const override {
    AccessNode n;
    n.role = Role::Splitter;
    n.label = "Sidebar width";
    n.value = "Automatic, " + std::to_string(width) + " pixels";
    // Keep the widget part equal to widget_id(). With no semantic part, an action on this node
    // goes to perform_action and not to the form's perform_semantic_action.
    n.id = AccessId{"demo.split", std::nullopt};
    n.bounds = bounds();
    n.focusable = true;
    return n;
  }
  bool perform_action(ActionKind k) override {
    if (k == ActionKind::Increment) ++width;
    if (k == ActionKind::Decrement) --width;
    return k == ActionKind::Increment || k == ActionKind::Decrement;
  }

  int width = 180;
};

class FormRoot : public Widget {
 public:
  std::string_view type_name() const override { return "atspi_app::FormRoot"; }
  std::vector<Widget*> children() override { return {&bar_}; }
  std::vector<const Widget*> children() const override { return {&bar_}; }
  Rect bounds() const override { return bounds_; }
  // The location in the layout is relative to the origin passed in, so the two are added: origin
  // (0, 0), location (10, 20) and size 100 by 50 give the rectangle from (10, 20) to (110, 70).
  // draw and accessibility both read the result, so they depend on a layout having run.
  void apply_layout(LayoutTree& tree, NodeId node, Point origin) override {
    const NodeLayout& l = tree.layout(node);
    bounds_ = Rect::from_origin_size({origin.x + l.location.x, origin.y + l.location.y}, l.size);
  }

  void draw(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
            FrameCtx&) override {
    const Colors& c = theme.colors;
    scene.fill(FillRule::NonZero, t, c.ground, bounds_);
    // Painted from the same kRun that accessibility reports as the button's bounds, so what a
    // client is told matches what is on screen.
    scene.fill(FillRule::NonZero, t, c.accent, RoundedRect{kRun, 6});
    text.draw_text(scene, "Run query", tokens::colors::WHITE, t.pre_translate(24, 57), 13);
    text.draw_text(scene, status_, c.ink_muted, t.pre_translate(10, 420), 12);
    text.draw_text(scene, "Name: " + name_, c.ink, t.pre_translate(10, 120), 13);
    scene.fill(FillRule::NonZero, t, c.rule, bar_.bounds());
  }

  // Builds the tree anew from the fields at each call, so a change made by perform_semantic_action
  // shows the next time the tree is read. The bar is not added here, since it gives its own node.
  std::optional<AccessNode> accessibility() const override {
    AccessNode root;
    root.role = Role::Window;
    root.label = "Bridge test";
    root.description = "A form for the accessibility bridge";
    root.bounds = bounds_;

    AccessNode tools = node(Role::Toolbar, "Query tools", std::nullopt);
    AccessNode run = node(Role::Button, "Run query", "demo.run");
    run.bounds = kRun;
    run.focusable = true;
    run.focused = focus_ == "demo.run";
    AccessNode wrap = node(Role::ToggleButton, "Wrap lines", "demo.wrap");
    wrap.checked = wrap_;
    AccessNode del = node(Role::Button, "Delete", "demo.delete");
    del.disabled = true;
    tools.children = {run, wrap, del};

    AccessNode tabs = node(Role::TabList, "Views", std::nullopt);
    for (uint32_t i = 0; i < 2; ++i) {
      AccessNode tab =
          node(Role::Tab, i == 0 ? "Query" : "Data", i == 0 ? "demo.tab.query" : "demo.tab.data");
      // tab_ counts from 0 and position_in_set from 1: the Data tab has i = 1, is selected when
      // tab_ is 1, and is number 2 of 2.
      tab.selected = tab_ == i;
      tab.set_size = 2;
      tab.position_in_set = i + 1;
      tabs.children.push_back(tab);
    }

    AccessNode name = node(Role::TextInput, "Name", "demo.name");
    name.value = name_;
    name.focusable = true;
    name.focused = focus_ == "demo.name";
    AccessNode password = node(Role::TextInput, "Password", "demo.password");
    password.value = password_;
    // The plain value is in the node all the same; this mark is what tells the snapshot to leave
    // it out, so the two lines belong together.
    password.is_protected = true;
    password.focusable = true;
    AccessNode details = node(Role::Group, "Details", "demo.details");
    // Set in both states: false means closed, which differs from leaving the field unset as the
    // other nodes do. The row below exists only while the group is open.
    details.expanded = expanded_;
    if (expanded_) details.children.push_back(node(Role::Label, "Rows: 3", std::nullopt));
    AccessNode status = node(Role::Status, status_, std::nullopt);
    status.id = AccessId{"demo.status", std::nullopt};
    status.live = Live::Polite;

    root.children = {tools, tabs, name, password, details, status};
    return root;
  }

  // Focus is handled before the id is compared, so whatever id comes with it is stored. The
  // branches after it need both their own id and a fitting action; anything else changes nothing
  // and returns false.
  bool perform_semantic_action(std::string_view id, const SemanticAction& a,
                               docstore::Document&) override {
    if (a.is(ActionKind::Focus)) {
      focus_ = std::string(id);
      return true;
    }
    if (id == "demo.run" && a.is(ActionKind::Activate)) {
      ++runs_;
      status_ = "Ran " + std::to_string(runs_) + (runs_ == 1 ? " time" : " times");
      return true;
    }
    if (id == "demo.wrap" && a.is(ActionKind::Activate)) {
      wrap_ = !wrap_;
      return true;
    }
    if (id == "demo.tab.data" && a.is(ActionKind::Activate)) {
      tab_ = 1;
      return true;
    }
    if (id == "demo.details" && (a.is(ActionKind::Expand) || a.is(ActionKind::Collapse))) {
      // Sets the state and does not flip it, so a second Expand leaves the group open.
      expanded_ = a.is(ActionKind::Expand);
      return true;
    }
    if (id == "demo.name" && a.value()) {
      name_ = *a.value();
      return true;
    }
    if (id == "demo.password" && a.value()) {
      password_ = *a.value();
      // Tells that a password arrived without repeating it, since status_ goes out in the tree as
      // a plain label.
      status_ = "Password set";
      return true;
    }
    return false;
  }

 private:
  static AccessNode node(Role role, std::string label, std::optional<std::string> semantic) {
    AccessNode n;
    n.role = role;
    n.label = std::move(label);
    if (semantic) n.id = AccessId{"demo.form", std::move(semantic)};
    return n;
  }

  static constexpr Rect kRun{10, 50, 160, 78};
  Rect bounds_;
  SidebarBar bar_;
  std::string status_ = "Ready";
  std::string name_ = "Ada";
  std::string password_ = "hunter2";
  std::string focus_;
  int runs_ = 0;
  uint32_t tab_ = 0;
  bool wrap_ = true;
  bool expanded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  launch::LaunchRecord record;
  record.app_id = "org.brem.atspi-test";
  record.setup = [](launch::App& app) { app.set_window_title("Bridge test"); };
  record.default_size = [] { return std::pair<uint32_t, uint32_t>(640, 480); };
  record.initial_view = [](const launch::LaunchArgs&) -> std::unique_ptr<Widget> {
    return std::make_unique<FormRoot>();
  };
  if (const char* path = std::getenv("BREM_TEST_PRESENTED")) {
    // Copied into a string, because the pointer from getenv may stop being valid when the
    // environment changes, and the callback outlives this block.
    std::string p = path;
    record.on_frame_presented = [p](uint64_t frame) {
      // The temporary stream truncates, writes and closes within this statement, so the file holds
      // the latest number alone and not a growing list.
      std::ofstream(p, std::ios::trunc) << frame << "\n";
    };
  }
  launch::run_or_exit(std::move(record), argc, argv);
}
