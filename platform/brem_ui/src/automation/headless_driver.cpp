/*
 * Runs an app's runtime headless, so that code can take the place of a person at the window. boot
 * builds the runtime from a launch record; after that, input calls become events for it, frame and
 * settle make it draw, and the remaining calls read its scene, access tree or cursor. No frame
 * runs unless the caller asks for one. With a virtual clock, time moves only through advance,
 * which settle calls between frames.
 */
#include "brem_ui/automation/headless_driver.hpp"

#include <cmath>
#include <thread>

#include "brem/fatal.hpp"
#include "brem/utf8.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/services/startup.hpp"

namespace brem_ui::headless {

// A failed boot goes to brem::fatal here; create returns the error to its caller instead.
Driver::Driver(launch::LaunchRecord record, Options options) {
  auto booted = boot(std::move(record), std::move(options));
  if (!booted) brem::fatal("headless driver", booted.error());
}

brem::Expected<std::unique_ptr<Driver>, std::string> Driver::create(launch::LaunchRecord record,
                                                                    Options options) {
  std::unique_ptr<Driver> d(new Driver());
  auto booted = d->boot(std::move(record), std::move(options));
  // Returning destroys the half-built driver, whose destructor puts back a clock that boot had
  // replaced.
  if (!booted) return brem::unexpected(booted.error());
  return d;
}

brem::Expected<void, std::string> Driver::boot(launch::LaunchRecord record, Options options) {
  options_ = std::move(options);
  // Written as a negation so that NaN is replaced as well; `scale <= 0` would let it through.
  if (!(options_.scale > 0)) options_.scale = 1.0;
  if (options_.virtual_clock) {
    // The clock is in place before detail::boot runs, so booting already happens in virtual time,
    // which starts at the present. The previous one is kept for the destructor.
    previous_clock_ = time::installed_virtual_clock();
    clock_ = std::make_shared<time::VirtualClock>(time::Clock::now());
    time::install_virtual_clock(clock_);
  }
  std::optional<uint32_t> width_hint;
  if (options_.window) width_hint = static_cast<uint32_t>(std::lround(options_.window->width));
  launch::LaunchArgs args(options_.args, width_hint);
  persist::Target target;
  target.app_id = record.app_id;
  target.document_file = options_.document_file;
  // The document stays in memory unless the caller names a file or asks for the default document.
  target.in_memory = !options_.document_file && !options_.default_document;
  RuntimeOptions ro;
  ro.window = options_.window ? *options_.window : detail::default_window_size(record);
  ro.scale = options_.scale;
  ro.theme = options_.theme;
  ro.headless = true;
  auto rt = detail::boot(record, args, target, std::move(ro));
  if (!rt) return brem::unexpected(rt.error());
  runtime_ = std::move(*rt);
  return {};
}

Driver::~Driver() {
  // The runtime goes first, while the clock it ran on is still installed. A null clock_ means none
  // was replaced.
  runtime_.reset();
  if (clock_) time::install_virtual_clock(previous_clock_);
}

// This and the other accessors dereference runtime_ unchecked, so they need a boot that succeeded.
Widget& Driver::root() {
  return runtime_->root();
}
docstore::Document& Driver::document() {
  return runtime_->document();
}
launch::App& Driver::app() {
  return runtime_->app();
}
TextRenderer& Driver::text() {
  return runtime_->text();
}

void Driver::frame() {
  runtime_->frame();
}

void Driver::advance(std::chrono::nanoseconds by) {
  if (clock_)
    clock_->advance(by);
  else
    std::this_thread::sleep_for(by);
}

// Draws until the runtime neither wants a frame nor is busy, and returns the number of frames;
// settled() tells whether it got there. Quiet after the third frame with a 16 ms step means a
// result of 3 and 32 ms advanced.
size_t Driver::settle(size_t max_frames, std::chrono::milliseconds step,
                      std::chrono::milliseconds budget) {
  settled_ = false;
  // The budget is measured in real time, so virtual steps do not use it up. It is checked after a
  // frame, so even a zero budget allows one.
  auto start = std::chrono::steady_clock::now();
  size_t n = 0;
  while (n < max_frames) {
    if (n > 0) {
      advance(step);
      // Real time passes too, so worker threads get to answer.
      if (options_.settle_pause.count() > 0) std::this_thread::sleep_for(options_.settle_pause);
    }
    frame();
    ++n;
    if (!runtime_->wants_frame() && !runtime_->busy()) {
      settled_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start >= budget) break;
  }
  return n;
}

bool Driver::send(const Event& event, Modifiers modifiers) {
  return runtime_->deliver(event, modifiers);
}

bool Driver::move(Point p) {
  // Callers give logical coordinates and the event carries scaled ones: at scale 2, (10, 20) is
  // sent as (20, 40).
  return send(PointerMoved{{p.x * options_.scale, p.y * options_.scale}});
}

bool Driver::press(PointerButton button) {
  return send(PointerInput{ElementState::Pressed, button});
}

bool Driver::release(PointerButton button) {
  return send(PointerInput{ElementState::Released, button});
}

bool Driver::click(Point p, PointerButton button) {
  // Each answer is stored first: joined directly with ||, a consumed move would skip the press and
  // the release.
  bool moved = move(p);
  bool pressed = press(button);
  bool released = release(button);
  return moved || pressed || released;
}

bool Driver::key(NamedKey k, Modifiers mods) {
  // The answer is the press's alone. The release is sent whatever the press returned, so the key
  // does not stay down.
  bool consumed = send(KeyEvent{Key::named(k), ElementState::Pressed}, mods);
  send(KeyEvent{Key::named(k), ElementState::Released}, mods);
  return consumed;
}

bool Driver::key_char(std::string ch, Modifiers mods) {
  bool consumed = send(KeyEvent{Key::character(ch), ElementState::Pressed}, mods);
  send(KeyEvent{Key::character(std::move(ch)), ElementState::Released}, mods);
  return consumed;
}

void Driver::type(std::string_view text) {
  // One committed text per character, as keys typed one by one arrive.
  std::string clean = brem::utf8::sanitize(text);
  // Each turn moves pos past one character: "aé" goes 0, 1, 3 and sends "a", then the two bytes of
  // "é".
  size_t pos = 0;
  while (pos < clean.size()) {
    size_t start = pos;
    brem::utf8::next(clean, pos);
    send(TextEvent{clean.substr(start, pos - start)});
  }
}

bool Driver::wheel_lines(double x, double y, Modifiers mods) {
  return send(Wheel{LineDelta{x, y}}, mods);
}

bool Driver::wheel_pixels(double dx, double dy, Modifiers mods) {
  return send(Wheel{PixelDelta{dx, dy}}, mods);
}

void Driver::window_focus(bool focused) {
  send(FocusChanged{focused});
}
void Driver::resize(Size logical) {
  runtime_->resize(logical);
}

const Scene& Driver::scene() const {
  return runtime_->scene();
}

// Draws the current scene at physical size, without running a frame: 800 x 600 at scale 1.5 gives
// 1200 x 900 pixels.
Pixmap Driver::render() const {
  Size s = runtime_->window_size();
  double scale = runtime_->scale_factor();
  Pixmap p(static_cast<int>(std::lround(s.width * scale)),
           static_cast<int>(std::lround(s.height * scale)));
  render_scene(runtime_->scene(), p, scale, runtime_->theme().colors.ground);
  return p;
}

brem::Expected<void, std::string> Driver::save_png(const std::filesystem::path& path) const {
  return render().save_png(path);
}

std::optional<AccessNode> Driver::access_tree() {
  auto t = runtime_->access_tree();
  if (!t) return std::nullopt;
  return std::move(t->root);
}

std::optional<AccessNode> Driver::find(std::string_view id) {
  auto t = access_tree();
  if (!t) return std::nullopt;
  const AccessNode* n = t->find(id);
  if (!n) return std::nullopt;
  // Copied, because n points into the local tree, which ends with this call.
  return *n;
}

bool Driver::semantic(std::string_view id, const SemanticAction& action) {
  return runtime_->semantic(id, action);
}

bool Driver::action(std::string_view widget_id, ActionKind kind) {
  return runtime_->perform(widget_id, kind);
}

std::optional<CursorShape> Driver::cursor() const {
  // Uses the runtime's own pointer position, in logical units like cursor_at, so nothing is scaled
  // here.
  return runtime_->cursor_at(runtime_->pointer());
}

std::optional<CursorShape> Driver::cursor_at(Point logical) const {
  return runtime_->cursor_at(logical);
}

const std::string& Driver::window_title() const {
  return runtime_->app().window_title();
}

}  // namespace brem_ui::headless

namespace brem_ui::headless {

const std::deque<brem_actions::ExecutionRecord>& Driver::action_log() const {
  return runtime_->action_log();
}

}  // namespace brem_ui::headless
