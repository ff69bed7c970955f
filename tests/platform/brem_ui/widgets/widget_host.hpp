// A small application that hosts the toolkit's widgets the way a program
// does: it binds a code editor to a text of the shared document every frame,
// lays out text inputs in boxes it paints itself, routes events (an open
// menu first, then the empty state, the inputs and the editor), shows a
// status bubble in the bottom-right corner and paints everything.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brem_ui/automation/headless_driver.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/paint.hpp"
#include "brem_ui/widgets/button.hpp"
#include "brem_ui/widgets/code_editor.hpp"
#include "brem_ui/widgets/context_menu.hpp"
#include "brem_ui/widgets/empty_state.hpp"
#include "brem_ui/widgets/status_bubble.hpp"
#include "brem_ui/widgets/text_input.hpp"
#include "docstore/document.hpp"

namespace brem_test {

using namespace brem_ui;

// The editor as a child widget, so focus reports and accessibility reach it.
class EditorChild : public Widget {
 public:
  explicit EditorChild(CodeEditor& e) : editor(e) {}
  std::string_view type_name() const override { return "brem_test::EditorChild"; }
  // The fallback name applies when the editor has no id. Host gives its editor the id
  // "sql-editor", so this child reports that one.
  std::optional<std::string> widget_id() const override {
    return editor.id() ? *editor.id() : std::string("text_input");
  }
  Size measure(KnownDimensions k, AvailableSpace w, AvailableSpace h) override {
    return editor.measure(k, w, h);
  }
  Rect bounds() const override { return editor.rect(); }
  bool is_focusable() const override { return editor.is_focusable(); }
  bool is_focused() const override { return editor.is_focused(); }
  void set_focused(bool f) override { editor.set_focused(f); }
  bool is_hidden() const override { return editor.is_hidden(); }
  std::optional<AccessNode> accessibility() const override { return editor.accessibility(); }
  bool perform_action(ActionKind k) override { return editor.perform_action(k); }
  // A reference, not a copy: state changes made through this child land in the host's own editor.
  // The editor must outlive the child, and a copied or moved Host would hold a child that still
  // refers to the old host's editor.
  CodeEditor& editor;
};

// Works in window coordinates that the caller sets through the public rects. The layout tree
// supplies node ids and lets the child widgets register, but the positions it computes are not
// read back. Set the fields before a frame, then drive the host with events and read the counters
// and lists it fills.
class Host : public Widget {
 public:
  Host()
      : editor(CodeEditor::local()
                   .with_language(Language::Sql)
                   .with_font_size(13.5f)
                   .with_indent_width(2)
                   .with_id("sql-editor")),
        editor_child(editor) {}

  std::string_view type_name() const override { return "brem_test::Host"; }

  // Reuses the object under text_key when it is a Text. When the key is missing, holds another
  // kind or cannot be read, it puts a new Text there, which replaces the old value. If that write
  // fails, the editor keeps the binding it had. After one successful pass the object exists, which
  // doc_text_id relies on.
  void sync_document(docstore::Document& doc) override {
    if (!bind_editor) return;
    auto v = doc.get(docstore::ROOT, text_key);
    std::optional<docstore::ObjId> id;
    // The checks go from outside in: the read succeeded, something is stored, and it is a Text. A
    // scalar or a map under the key leaves id empty and leads to the branch that creates a text.
    if (v && *v && (*v)->obj_type() == docstore::ObjType::Text) id = (*v)->object()->id;
    if (!id) {
      auto made = doc.put_object(docstore::ROOT, text_key, docstore::ObjType::Text);
      if (!made) return;
      id = *made;
    }
    // Bind before pulling, since pull gets the document alone and has to know from the binding
    // which text to read.
    editor.bind_text(*id);
    editor.pull(doc);
  }

  // Stores the editor and menu node ids, because handle_event has to pass them on later. They
  // belong to the tree built here, so they are taken anew on each build.
  NodeId build_layout(LayoutTree& tree) override {
    std::vector<NodeId> kids;
    editor_node = editor.build_layout(tree, &editor_child);
    // Overrides the style the editor chose for its node, so the node has the size of editor_rect
    // whatever the editor would measure.
    tree.set_style(editor_node, Style::fixed(static_cast<float>(editor_rect.width()),
                                             static_cast<float>(editor_rect.height())));
    kids.push_back(editor_node);
    // An unstyled leaf that gives the menu a node id to receive events with; the menu's place on
    // screen does not come from it.
    menu_node = tree.new_leaf(Style{});
    kids.push_back(menu_node);
    if (empty) {
      empty_node = empty->build_layout(tree);
      kids.push_back(empty_node);
    }
    NodeId root = tree.new_with_children(Style::fill(), kids);
    tree.set_widget(root, this);
    return root;
  }

  // Ignores the computed origin and places the widgets from the host's own rects. A hidden editor
  // gets an empty rect instead of keeping its old one, so the hit test in handle_event has no area
  // left to match.
  void apply_layout(LayoutTree&, NodeId, Point) override {
    editor.set_rect(show_editor ? editor_rect : Rect{});
    for (size_t i = 0; i < inputs.size(); ++i)
      inputs[i].apply_layout_external(boxes[i].inset(10, 0));
    if (empty) empty->set_rect(empty_rect);
  }

  // Paints from back to front: ground, editor, inputs, empty state, buttons, bubble, and the menu
  // last so that it covers whatever it opens over.
  void draw(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
            FrameCtx& frame) override {
    const Colors& c = theme.colors;
    scene.fill(FillRule::NonZero, t, c.ground, Rect{0, 0, frame.window.width, frame.window.height});
    if (show_editor) editor.draw_embedded(scene, t, text, theme);
    for (size_t i = 0; i < inputs.size(); ++i) {
      // The ring follows focused_input and not the input's own state, so the two must be changed
      // together through focus_input.
      if (focused_input && *focused_input == i) {
        scene.fill(FillRule::NonZero, t, c.code_ground, RoundedRect{boxes[i], 6});
        scene.stroke(Stroke{1.5}, t, c.focus_ring, RoundedRect{boxes[i], 6});
      } else {
        surface::card(scene, t, boxes[i], c.code_ground, 6);
      }
      inputs[i].draw(scene, t, text, theme, PresenceCtx::empty());
    }
    if (empty) empty->draw(scene, t, text, theme, frame);
    for (const widget::button::Button& b : buttons) b.paint(scene, t, text, theme);
    if (show_bubble) {
      time::Instant now = time::now();
      // Measured with the same text and font size that draw_pill gets below. If one changes
      // without the other, the pill no longer fits its text.
      Size s = status_bubble::pill_size(text, status, 11.5);
      // Anchored by its far corner, 12 in from the right and bottom edges: in a window of 460 by
      // 160 the pill ends at (448, 148) and grows to the left and upwards as the status gets
      // longer.
      Rect pill{frame.window.width - 12 - s.width, frame.window.height - 12 - s.height,
                frame.window.width - 12, frame.window.height - 12};
      // Hover is set before alpha is read, and both use the same instant, so this frame's opacity
      // already takes the hover into account.
      bubble.set_hover(bubble_hover, now);
      float a = bubble.alpha(now);
      if (a > 0) {
        // The layer reaches 12 beyond the pill at the sides and 14 above and below, so that paint
        // just outside its outline is not cut off. Each push needs the pop below.
        scene.push_layer(BlendMode::Normal, a, t, pill.inset(-12, -14));
        status_bubble::draw_pill(scene, t, text, theme, pill, status, 11.5);
        scene.pop_layer();
      }
    }
    menu.draw(scene, t, text, theme, frame);
  }

  // Offers the event to one layer after another and stops at the first that takes it. The order is
  // a rule: a menu drawn over the editor must see a press before the editor does.
  void handle_event(const Event& e, EventCtx& ctx) override {
    if (menu.is_open()) {
      bool used = menu.handle_event(e, ctx, menu_node);
      // Collected before the early return, because the event that picks an item is usually one the
      // menu also uses up. An event the open menu leaves unused goes on to the widgets beneath.
      if (auto chosen = menu.take_chosen()) chosen_items.push_back(*chosen);
      if (used) return;
    }
    if (empty) {
      empty->handle_event(e, ctx);
      if (empty->take_action_pressed()) ++empty_presses;
      if (ctx.consumed) return;
    }
    if (auto* mv = std::get_if<PointerMoved>(&e)) {
      // Remembered in logical units because the press branch below reads the position from here
      // and not from the press event. A press is therefore judged at the place of the last move.
      pointer = ctx.to_logical(mv->position);
      // Moves go to every input and then on to the editor, focused or not, so that each can update
      // its own hover or drag state.
      for (TextInput& in : inputs) in.handle_event(e, ctx);
    }
    if (auto* pi = std::get_if<PointerInput>(&e); pi && pi->pressed()) {
      for (size_t i = 0; i < inputs.size(); ++i) {
        // Tests the painted box, not the narrower text area, so a press on the padding at its side
        // focuses the input too.
        if (boxes[i].contains(pointer)) {
          // Focus moves first, so the input is already the focused one when it handles the press.
          // Consuming and returning keeps the editor from seeing the same press.
          focus_input(i);
          inputs[i].handle_event(e, ctx);
          ctx.consume();
          return;
        }
      }
      // Drops the input's focus so that the branch below does not swallow the press and the editor
      // receives it. A press outside both the boxes and the editor leaves the focus alone and
      // still goes to the focused input.
      if (editor.rect().contains(pointer)) focus_input(std::nullopt);
    }
    // While an input has focus, keys, text and releases stop here, so typing cannot reach the
    // editor. Moves are excluded because the inputs had them above.
    if (focused_input && !std::holds_alternative<PointerMoved>(e)) {
      inputs[*focused_input].handle_event(e, ctx);
      return;
    }
    if (show_editor) {
      editor.handle_event(e, ctx, editor_node);
      // Counts events after which the editor reported a change, not single edits: one event that
      // changes several characters adds one.
      if (editor.take_dirty()) ++dirty_events;
    }
  }

  // Keeps focused_input and the focus flag of each input in step, so at most one input is focused.
  // An empty argument clears them but does not focus the editor; choosing an input takes the focus
  // away from the editor. The index must be below inputs.size().
  void focus_input(std::optional<size_t> i) {
    focused_input = i;
    for (size_t k = 0; k < inputs.size(); ++k) inputs[k].set_focused(i && *i == k);
    if (i) editor.set_focused(false);
  }

  // The inputs and the menu are not listed as children; they appear in accessibility() instead.
  // The pointers refer to members, so they hold as long as the host lives and `empty` is not
  // reset.
  std::vector<Widget*> children() override {
    std::vector<Widget*> out{&editor_child};
    if (empty) out.push_back(&*empty);
    return out;
  }
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> out{&editor_child};
    if (empty) out.push_back(&*empty);
    return out;
  }

  // Adds the inputs and an open menu by hand, since children() does not report them.
  std::optional<AccessNode> accessibility() const override {
    AccessNode root;
    root.role = Role::Window;
    root.label = "Widgets";
    for (const TextInput& in : inputs) root.children.push_back(in.accessibility());
    if (auto m = menu.accessibility()) root.children.push_back(*m);
    return root;
  }

  // The first widget with an answer wins: inputs, then the empty state, then the editor.
  std::optional<CursorShape> cursor_shape(Point p) const override {
    for (const TextInput& in : inputs)
      if (auto c = in.cursor_shape(p)) return c;
    if (empty)
      if (auto c = empty->cursor_shape(p)) return c;
    return editor.cursor_shape(p);
  }
  bool captures_input() const override { return editor.captures_input(); }
  // Asks for more frames while a shown bubble still has something to animate; a hidden one asks
  // for none.
  bool needs_frame() const override { return show_bubble && bubble.needs_frame(time::now()); }

  // Appends to inputs and boxes together, since both are read with the same index. The id serves
  // as the local name and as the widget id. `box` is the painted box, from which apply_layout
  // derives the text area.
  void add_input(std::string id, Rect box, bool password = false, std::string initial = {}) {
    // Built in one expression: assigning a builder's result back to the
    // object it came from would move the object onto itself.
    inputs.push_back(password ? TextInput::local(id)
                                    .with_id(id)
                                    .with_font_size(13)
                                    .with_single_line(true)
                                    .with_masked(true)
                                    .with_kind(InputKind::Password)
                                    .with_initial_value(initial)
                              : TextInput::local(id)
                                    .with_id(id)
                                    .with_font_size(13)
                                    .with_single_line(true)
                                    .with_initial_value(initial));
    boxes.push_back(box);
  }

  // Declared before editor_child because members are initialised in declaration order and the
  // child takes a reference to it.
  CodeEditor editor;
  EditorChild editor_child;
  // When false, sync_document does nothing and the editor is left without a text from the
  // document.
  bool bind_editor = true;
  bool show_editor = true;
  // Read on every sync, so a new key binds the editor to another text on the next frame. Helpers
  // that default to "sql" must then be given the same key.
  std::string text_key = "sql";
  Rect editor_rect{20, 20, 620, 220};
  NodeId editor_node = 0, menu_node = 0, empty_node = 0;
  int dirty_events = 0;

  std::vector<TextInput> inputs;
  std::vector<Rect> boxes;
  // Index into inputs and boxes; empty when no input has focus.
  std::optional<size_t> focused_input;

  ContextMenu menu;
  // Menu choices as item indexes, oldest first. They pile up until the caller clears them.
  std::vector<size_t> chosen_items;

  std::optional<EmptyState> empty;
  Rect empty_rect{0, 0, 640, 420};
  int empty_presses = 0;

  std::vector<widget::button::Button> buttons;

  StatusBubble bubble{std::chrono::milliseconds(1900)};
  bool show_bubble = false;
  bool bubble_hover = false;
  std::string status = "SQLite  \u00b7  Sample  \u00b7  7 tables  \u00b7  ready";

  // Last pointer position in logical units, the default point until the first move arrives.
  Point pointer;
};

// `configure` runs on the new host before it is first laid out, so inputs, rects and flags set
// there already count in the first frame. The host is made on the heap and stays there, which
// keeps the reference in its editor child valid.
inline std::unique_ptr<headless::Driver> make_driver(std::function<void(Host&)> configure = {},
                                                     Size window = {640, 420}, double scale = 1) {
  launch::LaunchRecord rec;
  rec.app_id = "org.brem.widget-tests";
  rec.initial_view = [configure](const launch::LaunchArgs&) -> std::unique_ptr<Widget> {
    auto h = std::make_unique<Host>();
    if (configure) configure(*h);
    return h;
  };
  headless::Options o;
  o.window = window;
  o.scale = scale;
  auto d = std::make_unique<headless::Driver>(std::move(rec), o);
  // Runs one frame before handing the driver out, so the bound text exists and the widgets have
  // their rects when the caller begins.
  d->frame();
  return d;
}

// An unchecked cast: it holds for drivers from make_driver, whose root view is a Host.
inline Host& host(headless::Driver& d) {
  return static_cast<Host&>(d.root());
}

// The text object the host's editor is bound to.
inline std::string doc_text(headless::Driver& d, const std::string& key = "sql") {
  auto v = d.document().get(docstore::ROOT, key);
  if (!v || !*v || !(*v)->object()) return "<none>";
  auto t = d.document().text((*v)->object()->id);
  return t ? *t : "<unreadable>";
}

// Checks nothing, unlike doc_text: the key must already hold an object, which the first frame sees
// to for the host's own key.
inline docstore::ObjId doc_text_id(headless::Driver& d, const std::string& key = "sql") {
  return (*d.document().get(docstore::ROOT, key))->object()->id;
}

// "Ctrl+Shift+Left", "Ctrl+z", "Enter": a key with its modifiers, pressed
// and released.
inline bool press_key(headless::Driver& d, const std::string& chord) {
  Modifiers m;
  std::string rest = chord;
  for (;;) {
    size_t plus = rest.find('+');
    // A plus sign at the very end is the key itself, not a separator. "Ctrl++" loses its prefix,
    // leaving "+", and the loop stops there with control set.
    if (plus == std::string::npos || plus + 1 >= rest.size()) break;
    std::string mod = rest.substr(0, plus);
    if (mod == "Ctrl")
      m.control = true;
    else if (mod == "Shift")
      m.shift = true;
    else if (mod == "Alt")
      m.alt = true;
    else if (mod == "Super")
      m.super = true;
    else
      break;
    rest = rest.substr(plus + 1);
  }
  // Names are tried first, so "Enter" becomes the named key and not text. What is no known name,
  // such as "z", is sent as a character.
  if (auto named = parse_key_name(rest)) return d.key(*named, m);
  return d.key_char(rest, m);
}

// Runs a script of steps separated by '|': "t:text" types committed text,
// "k:chord" presses a key (see press_key).
inline void run_steps(headless::Driver& d, const std::string& script) {
  // A bar cannot be escaped, so typed text must not contain one. An unknown or empty step does
  // nothing but still runs a frame; an empty script therefore runs one frame, and a bar at the end
  // adds one.
  size_t i = 0;
  while (i <= script.size()) {
    size_t bar = script.find('|', i);
    if (bar == std::string::npos) bar = script.size();
    std::string step = script.substr(i, bar - i);
    i = bar + 1;
    if (step.rfind("t:", 0) == 0)
      d.type(step.substr(2));
    else if (step.rfind("k:", 0) == 0)
      press_key(d, step.substr(2));
    // A frame after each step lets the host sync and lay out again before the next step acts on
    // the result.
    d.frame();
    if (bar == script.size()) break;
  }
}

// Every text run of the last frame, joined by line feeds.
inline std::string scene_text(const headless::Driver& d) {
  // Each run is followed by a line feed, the last one too, so a scene without text gives an empty
  // string.
  std::string out;
  for (const TextRun* r : d.scene().texts()) {
    out += r->text;
    out += '\n';
  }
  return out;
}

}  // namespace brem_test
