// A small application for the toolkit's tests: a root widget that logs
// every hook the toolkit calls, paints a little scene (bands, a card, texts,
// a translucent layer), answers accessibility with semantic ids, and owns
// one child widget that answers its own node and semantic actions.
#pragma once

#include <chrono>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/paint.hpp"
#include "docstore/document.hpp"

namespace brem_test {

using namespace brem_ui;

// Copies the event with the modifiers and scale of its EventCtx, so tests can look at them after
// the call is over.
struct Received {
  Event event;
  Modifiers modifiers;
  double scale = 1;
};

// Does not place itself: TestRoot sets `rect` in apply_layout. Actions sent to it are recorded
// whether or not it accepts them.
class TestChild : public Widget {
 public:
  std::string_view type_name() const override { return "brem_test::TestChild"; }
  std::optional<std::string> widget_id() const override { return "test.child"; }
  Rect bounds() const override { return rect; }
  bool is_focusable() const override { return true; }
  bool is_focused() const override { return focused; }
  void set_focused(bool f) override { focused = f; }
  bool is_hidden() const override { return hidden; }
  std::optional<AccessNode> accessibility() const override {
    AccessNode n;
    n.role = Role::Splitter;
    n.label = "Child bar";
    n.value = "Automatic, 180 pixels";
    // The second part is the id that perform_semantic_action below accepts; change both together.
    n.id = AccessId{"test.child", std::string("test.child.bar")};
    n.focusable = true;
    n.focused = focused;
    return n;
  }
  bool perform_action(ActionKind k) override {
    // Recorded before the answer, so refused kinds are listed too. Only Increment counts as
    // handled.
    actions.push_back(k);
    return k == ActionKind::Increment;
  }
  bool perform_semantic_action(std::string_view id, const SemanticAction&,
                               docstore::Document&) override {
    semantic_ids.emplace_back(id);
    return id == "test.child.bar";
  }
  // Answering nothing outside the strip lets TestRoot::cursor_shape go on to its own areas.
  std::optional<CursorShape> cursor_shape(Point p) const override {
    if (rect.contains(p)) return CursorShape::RowResize;
    return std::nullopt;
  }

  Rect rect;
  bool focused = false;
  bool hidden = false;
  std::vector<ActionKind> actions;
  std::vector<std::string> semantic_ids;
};

class TestRoot : public Widget {
 public:
  std::string_view type_name() const override { return "brem_test::TestRoot"; }

  // Each sync uses up one wanted frame, so setting frames_wanted to 3 keeps needs_frame() true
  // until the third sync.
  void sync_document(docstore::Document&) override {
    log.push_back("sync_document");
    sync_stamps.push_back(std::chrono::steady_clock::now());  // when each frame began
    count_down();
  }

  NodeId build_layout(LayoutTree& tree) override {
    log.push_back("build_layout");
    ++builds;
    // Takes the full width and a height of 10. The node is kept because apply_layout and the focus
    // request need it, and each build replaces it.
    child_node = tree.new_leaf(Style::sized(Dimension::percent(1), Dimension::length(10)));
    tree.set_widget(child_node, &child);
    // The child's node has to exist first, as the parent is created with its list of children.
    NodeId n = tree.new_with_children(Style::fill(), std::vector<NodeId>{child_node});
    tree.set_widget(n, this);
    return n;
  }
  void apply_layout(LayoutTree& tree, NodeId node, Point origin) override {
    log.push_back("apply_layout");
    const NodeLayout& l = tree.layout(node);
    // The node's location is relative to `origin`, so the two are added to get the widget's place.
    bounds_ = Rect::from_origin_size({origin.x + l.location.x, origin.y + l.location.y}, l.size);
    Rect c = tree.absolute_rect(child_node);
    // Only the left and right edges come from the layout. The strip is pinned to y 100 to 110, so
    // a test can aim at y = 105 whatever the layout gives.
    child.rect = {c.x0, 100, c.x1, 110};
  }
  // Reads and clears the flag: one `relayout = true` is reported once, and the next call answers
  // false again.
  bool layout_changed() override {
    bool c = relayout;
    relayout = false;
    return c;
  }

  void draw(Scene& scene, const Affine& t, TextRenderer& text, const Theme& theme,
            FrameCtx& frame) override {
    log.push_back("draw");
    ++draws;
    last_frame = frame.frame;
    const Colors& c = theme.colors;
    // Painted first, as everything after it lies on top of the ground.
    scene.fill(FillRule::NonZero, t, c.ground, bounds_);
    Rect bar{bounds_.x0, bounds_.y0, bounds_.x1, bounds_.y0 + 38};
    scene.fill(FillRule::NonZero, t, paint::lerp(c.ground_raised, tokens::colors::BLACK, 0.1f),
               bar);
    // A line one unit high right below the bar: with the root at y = 0 the bar ends at 38 and the
    // line runs from 38 to 39.
    scene.fill(FillRule::NonZero, t, surface::edge_on(c.ground_raised),
               Rect{bar.x0, bar.y1, bar.x1, bar.y1 + 1});
    text.draw_text(scene, "Query", c.ink, t.pre_translate(22, 11), 13);
    text.draw_text(scene, "Data", c.ink_muted, t.pre_translate(84, 11), 13);
    // cursor_shape() repeats these numbers for the pointer cursor, so move both together.
    Rect run{10, 50, 160, 78};
    scene.fill(FillRule::NonZero, t, c.accent, RoundedRect{run, 6});
    text.draw_text(scene, "\u25B6  Run", tokens::colors::WHITE, t.pre_translate(24, 57), 13);
    // Structured bindings need a name for both colours; the cast to void keeps the unused one from
    // causing a warning.
    auto [primary, secondary] = c.on_surface(c.accent);
    (void)primary;
    text.draw_text(scene, "\u2318\u21B5", secondary, t.pre_translate(126, 58), 12);
    surface::card(scene, t, Rect{168, 50, 278, 78}, c.control_fill, 6);
    text.draw_text(scene, "Snippets \u25BE", c.ink, t.pre_translate(180, 57), 12.5);
    // One unit high in the middle of the child's strip, inset by 8 at each end: a strip from 0 to
    // 1280 gets a rule from 8 to 1272.
    scene.fill(FillRule::NonZero, t, c.rule,
               Rect{child.rect.x0 + 8, 104.5, child.rect.x1 - 8, 105.5});
    // A grip 48 wide and 3 high, centred on the rule at y = 105. The radius of 1.5 is half its
    // height, which rounds the ends fully.
    scene.fill(FillRule::NonZero, t, c.ink_muted, RoundedRect{Rect{600, 103.5, 648, 106.5}, 1.5});
    text.draw_text(scene, "A rather long caption that will not fit in its column", c.ink,
                   t.pre_translate(10, 130), 12, 200.0);
    scene.stroke(Stroke{1.5}, t, c.focus_ring, surface::edge_outline(Rect{10, 160, 300, 200}, 8));
    // A translucent pill, as status bubbles are drawn.
    scene.push_layer(BlendMode::Normal, 0.85f, t, Rect{900, 740, 1270, 790});
    // Lies inside the layer's rectangle. It is 26 high, so the radius of 13 makes both ends half
    // circles.
    Rect pill{960, 752, 1258, 778};
    scene.fill(FillRule::NonZero, t, c.ink, RoundedRect{pill, 13});
    text.draw_text(scene, "SQLite  \u00B7  Sample  \u00B7  ready", tokens::colors::WHITE,
                   t.pre_translate(974, 758), 11.5);
    // Must pair with the push_layer above. Fill and text are blended as one group at 0.85, not
    // each by itself.
    scene.pop_layer();
  }

  void handle_event(const Event& e, EventCtx& ctx) override {
    log.push_back("handle_event");
    received.push_back({e, ctx.modifiers, ctx.scale_factor});
    // Gets a reference into `received`, which a later event can move, so a hook that needs the
    // record for longer must copy it.
    if (on_event) on_event(received.back());
    // Kept in logical coordinates, the ones child.rect uses. The press below is tested against
    // this point and not against its own position, so a move has to come first.
    if (auto* m = std::get_if<PointerMoved>(&e)) pointer = ctx.to_logical(m->position);
    if (auto* b = std::get_if<PointerInput>(&e); b && b->pressed()) {
      if (child.rect.contains(pointer)) {
        // Focus is asked for by layout node, so this needs a build_layout before it.
        ctx.request_focus(child_node);
        ctx.consume();
      }
    }
    if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed() && k->key.character() &&
                                             *k->key.character() == "c" && ctx.modifiers.command())
      ctx.clipboard.set("copied");
    if (auto* k = std::get_if<KeyEvent>(&e); k && k->pressed() && k->key.is(NamedKey::Escape))
      ctx.consume();
    // "w" writes into the document; "q" hands the toolkit an action to run.
    if (auto* k = std::get_if<KeyEvent>(&e);
        k && k->pressed() && k->key.character() && !ctx.modifiers.any()) {
      // The number grows with every press, so the first "w" stores 1 and the second 2, and each
      // press really changes the document.
      if (*k->key.character() == "w")
        (void)ctx.document.put(docstore::ROOT, "typed", docstore::Scalar::i64(++writes));
      if (*k->key.character() == "q")
        requests.push_back(
            PendingRequest{{"test.action", next_payload}, "Set", {}, ctx.action_context()});
    }
  }
  // Hands over one request per call, oldest first, and nothing once the queue is empty.
  std::optional<PendingRequest> take_pending_request() override {
    if (requests.empty()) return std::nullopt;
    PendingRequest r = std::move(requests.front());
    requests.erase(requests.begin());
    return r;
  }

  std::vector<Widget*> children() override { return {&child}; }
  std::vector<const Widget*> children() const override { return {&child}; }
  Rect bounds() const override { return bounds_; }

  std::optional<AccessNode> accessibility() const override {
    if (!accessible) return std::nullopt;
    AccessNode root;
    root.role = Role::Window;
    root.label = "Test";
    root.description = "Toolkit test window";
    root.bounds = bounds_;
    AccessNode run;
    run.role = Role::Button;
    run.label = "Run query";
    run.id = AccessId{"test.root", std::string("test.run")};
    run.focusable = true;
    AccessNode status;
    status.role = Role::Status;
    status.label = "ready";
    // No semantic id here, so there is nothing for a semantic action to name, unlike the button
    // and the password field.
    status.id = AccessId{"test.status", std::nullopt};
    status.live = Live::Polite;
    AccessNode secret;
    secret.role = Role::TextInput;
    secret.label = "Password";
    secret.value = "hunter2";
    // The value above is stored in full; this flag is what marks it as one to conceal.
    secret.is_protected = true;
    secret.id = AccessId{"test.password", std::string("test.password")};
    root.children = {run, status, secret};
    return root;
  }
  bool perform_semantic_action(std::string_view id, const SemanticAction& a,
                               docstore::Document&) override {
    // Recorded first, so ids that are refused show up as well.
    semantic_ids.emplace_back(id);
    if (id == "test.run" && a.is(ActionKind::Activate)) {
      ++runs;
      return true;
    }
    // An action without a value is refused and leaves the password as it was; one with a value
    // replaces it whole.
    if (id == "test.password" && a.value()) {
      password = *a.value();
      return true;
    }
    return false;
  }
  std::optional<CursorShape> cursor_shape(Point p) const override {
    // The child goes first, then the run button from draw(). (20, 60) gives Pointer and (20, 90)
    // gives nothing.
    if (auto c = child.cursor_shape(p)) return c;
    return Rect{10, 50, 160, 78}.contains(p) ? std::optional(CursorShape::Pointer) : std::nullopt;
  }
  // Depends on the child's focus alone, so focusing the child turns text input on and leaving it
  // turns it off.
  std::optional<TextInputKind> text_input_kind() const override {
    return child.focused ? std::optional(TextInputKind::MultiLine) : std::nullopt;
  }
  // Nothing in this class clears wake_pending, so whoever sets it must also reset it, or frames
  // are wanted without end.
  bool needs_frame() const override { return frames_wanted > 0 || wake_pending.load(); }
  // Counts down one wanted frame per sync.
  void count_down() {
    // Stops at zero, so extra syncs cannot build up a debt against frames asked for later.
    if (frames_wanted > 0) --frames_wanted;
  }

  std::vector<std::string> log;
  std::vector<Received> received;
  TestChild child;
  // Holds no real node until the first build_layout.
  NodeId child_node = 0;
  Rect bounds_;
  Point pointer;
  int builds = 0, draws = 0, runs = 0;
  std::vector<std::chrono::steady_clock::time_point> sync_stamps;
  uint64_t last_frame = 0;
  int frames_wanted = 0;
  // Atomic, so another thread can set it while the toolkit reads it.
  std::atomic<bool> wake_pending{false};
  bool relayout = false;
  bool accessible = true;
  std::string password;
  int writes = 0;
  std::vector<PendingRequest> requests;
  std::string next_payload = R"({"set": "from an action"})";
  std::vector<std::string> semantic_ids;
  std::function<void(const Received&)> on_event;
};

// One line per event, for tests that watch a separate process.
inline std::string describe(const Received& r) {
  // Each name brings its own leading space and the order is fixed, so it can be appended as it is:
  // a press of "c" with control and shift gives "char c down ctrl shift".
  std::string mods;
  if (r.modifiers.control) mods += " ctrl";
  if (r.modifiers.shift) mods += " shift";
  if (r.modifiers.alt) mods += " alt";
  if (r.modifiers.super) mods += " super";
  char buf[128];
  if (auto* k = std::get_if<KeyEvent>(&r.event)) {
    // A key without a character is taken to have a name, which is dereferenced without a check.
    std::string name = k->key.character() ? "char " + *k->key.character()
                                          : "key " + std::string(key_name(*k->key.named_key()));
    return name + (k->pressed() ? " down" : " up") + mods;
  }
  if (auto* m = std::get_if<PointerMoved>(&r.event)) {
    // %g drops trailing zeros, so (10.0, 20.5) reads "move 10 20.5". Moves leave out the
    // modifiers.
    std::snprintf(buf, sizeof buf, "move %g %g", m->position.x, m->position.y);
    return buf;
  }
  if (auto* b = std::get_if<PointerInput>(&r.event)) {
    const char* which = b->button == PointerButton::Primary     ? "primary"
                        : b->button == PointerButton::Secondary ? "secondary"
                                                                : "other";
    return std::string("button ") + which + (b->pressed() ? " down" : " up") + mods;
  }
  if (auto* t = std::get_if<TextEvent>(&r.event)) return "text " + t->text;
  if (auto* f = std::get_if<FocusChanged>(&r.event)) return f->focused ? "focus in" : "focus out";
  if (std::holds_alternative<Wheel>(r.event)) return "wheel" + mods;
  if (std::holds_alternative<ModifiersChanged>(r.event)) return "modifiers" + mods;
  return "other";
}

// {"set": "<text>"} puts the text under the root key "set".
class SetAction : public brem_actions::Action {
 public:
  explicit SetAction(std::string v) : value_(std::move(v)) {}
  std::string debug_text() const override { return "Set(" + value_ + ")"; }
  brem::Expected<void, docstore::DocError> apply(docstore::Document& doc) const override {
    return doc.put(docstore::ROOT, "set", docstore::Scalar::str(value_));
  }
  bool is_local_only() const override { return false; }

 private:
  std::string value_;
};

inline void register_test_action(launch::App& app) {
  app.action_registry_mut().register_decoder(
      "test.action",
      [](std::string_view payload)
          -> brem::Expected<std::unique_ptr<brem_actions::Action>, brem_actions::ActionError> {
        // Parses without exceptions, so bad text becomes a discarded value and is turned down
        // below with a decode error.
        auto j = nlohmann::json::parse(payload, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("set") || !j["set"].is_string())
          return brem::unexpected(brem_actions::ActionError::decode("test.action", "not a Set"));
        return std::unique_ptr<brem_actions::Action>(new SetAction(j["set"].get<std::string>()));
      });
}

// A launch record whose initial view is a TestRoot; `out` (optional) sees it.
inline launch::LaunchRecord test_record(TestRoot** out = nullptr) {
  launch::LaunchRecord r;
  r.app_id = "org.brem.test";
  r.flags = {"--wide"};
  // Registers the decoder that the "q" key's request depends on: its address is "test.action".
  r.setup = [](launch::App& app) {
    register_test_action(app);
    app.set_window_title("Brem test");
  };
  r.default_size = [] { return std::pair<uint32_t, uint32_t>(1280, 800); };
  r.initial_view = [out](const launch::LaunchArgs& args) -> std::unique_ptr<Widget> {
    auto root = std::make_unique<TestRoot>();
    // Set before the widget is handed over, so the flag holds from the first accessibility() call.
    root->accessible = !args.has("--no-a11y");
    // A borrowed pointer: the returned unique_ptr owns the widget, so it is valid only as long as
    // that widget.
    if (out) *out = root.get();
    return root;
  };
  return r;
}

}  // namespace brem_test
