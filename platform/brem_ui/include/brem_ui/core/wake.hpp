// Reaching the frame loop from other threads.
#pragma once

namespace brem_ui {

// Makes the running frame loop run a frame soon (a worker's answer is
// waiting). Thread-safe; does nothing when no loop runs.
void wake();

// Makes the running frame loop end after its current frame, as when the
// window is closed. Thread-safe.
void request_quit();

}  // namespace brem_ui

// The window backend's side: the running frame loop registers itself here,
// so wake() and request_quit() reach it from other threads.
namespace brem_ui::detail {

class LoopHandle {
 public:
  virtual ~LoopHandle() = default;
  // Both are called with the registration lock held, from any thread.
  virtual void wake() = 0;
  virtual void quit() = 0;
};

// nullptr when the loop ends.
void set_loop(LoopHandle* loop);

}  // namespace brem_ui::detail
