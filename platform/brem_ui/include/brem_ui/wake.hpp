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
