// The running frame loop, as other threads reach it through wake() and request_quit().
#pragma once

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
