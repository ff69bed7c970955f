// Driving an application without a display: the same start-up and frame
// code as the window, with input, output and (by default) a virtual clock in
// the caller's hands. Positions are logical pixels; the driver converts them
// to physical ones with the scale factor, as the window would.
//
// One driver at a time: it installs its virtual clock for the process.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem/expected.hpp"
#include "brem_ui/core/access.hpp"
#include "brem_ui/core/event.hpp"
#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/runtime.hpp"
#include "brem_ui/core/time.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/render/theme.hpp"

namespace brem_ui::headless {

struct Options {
  // Logical window size; absent means the record's default size (1280 × 800 without one).
  std::optional<Size> window;
  double scale = 1.0;
  // The program's arguments (toolkit options are not interpreted here).
  std::vector<std::string> args;
  Theme theme = Theme::light();
  bool virtual_clock = true;
  // The shared document's file. Without one the document is kept in memory,
  // unless `default_document` asks for the opener's default place.
  std::optional<std::filesystem::path> document_file;
  bool default_document = false;
  // Real time slept between frames while settling, so other threads answer.
  std::chrono::milliseconds settle_pause{1};
};

class Driver {
 public:
  // Runs setup, opens the document and builds the initial view, exactly as
  // the launcher does; a failure there is fatal (see create()).
  Driver(launch::LaunchRecord record, Options options = {});
  static brem::Expected<std::unique_ptr<Driver>, std::string> create(launch::LaunchRecord record,
                                                                     Options options = {});
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Runtime& runtime() { return *runtime_; }
  Widget& root();
  docstore::Document& document();
  launch::App& app();
  TextRenderer& text();

  // One frame (queued input, sync, poll, layout, draw, commit).
  void frame();
  // Frames until nothing asks for one and no service is busy, advancing the
  // virtual clock by `step` each frame; answers the frames run. Stops after
  // `max_frames` or `budget` of real time (see settled()).
  size_t settle(size_t max_frames = 600,
                std::chrono::milliseconds step = std::chrono::milliseconds(16),
                std::chrono::milliseconds budget = std::chrono::milliseconds(10000));
  // Whether the last settle() ended because nothing needed a frame.
  bool settled() const { return settled_; }
  void advance(std::chrono::nanoseconds by);
  std::shared_ptr<time::VirtualClock> clock() const { return clock_; }

  // Input; each answers whether it was consumed.
  bool move(Point logical);
  bool click(Point logical, PointerButton button = PointerButton::Primary);
  bool press(PointerButton button = PointerButton::Primary);
  bool release(PointerButton button = PointerButton::Primary);
  bool key(NamedKey key, Modifiers modifiers = {});  // press and release; press's answer
  bool key_char(std::string character, Modifiers modifiers = {});
  void type(std::string_view text);  // committed text, as an input method sends it
  bool wheel_lines(double x, double y, Modifiers modifiers = {});
  bool wheel_pixels(double dx, double dy, Modifiers modifiers = {});
  void window_focus(bool focused);
  bool send(const Event& event, Modifiers modifiers = {});
  void resize(Size logical);

  // Output of the last frame.
  const Scene& scene() const;
  Pixmap render() const;
  brem::Expected<void, std::string> save_png(const std::filesystem::path& path) const;
  std::optional<AccessNode> access_tree();
  std::optional<AccessNode> find(std::string_view semantic_or_widget_id);
  bool semantic(std::string_view semantic_id, const SemanticAction& action);
  bool action(std::string_view widget_id, ActionKind kind);
  std::optional<CursorShape> cursor() const;  // at the last pointer position
  std::optional<CursorShape> cursor_at(Point logical) const;
  const std::string& window_title() const;
  // Actions the toolkit ran on the document, oldest first.
  const std::deque<brem_actions::ExecutionRecord>& action_log() const;

 private:
  Driver() = default;
  brem::Expected<void, std::string> boot(launch::LaunchRecord record, Options options);

  Options options_;
  std::shared_ptr<time::VirtualClock> clock_;
  std::shared_ptr<time::VirtualClock> previous_clock_;
  std::unique_ptr<Runtime> runtime_;
  bool settled_ = true;
};

}  // namespace brem_ui::headless
