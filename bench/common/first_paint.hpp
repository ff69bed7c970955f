// Another program's first frame on an X screen, seen from outside: the
// first time the X server reports drawing (the Damage extension) into a
// top-level window whose title names what the program was asked to open.
// For the figures that set Cobble's start-up beside another program's, which
// reports nothing of its own. Xlib's names stay in first_paint.cpp: its
// macros (Bool, None, Status) clash with the program's own.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace bench_common {

class FirstPaintWatch {
 public:
  // Watches the screen `display` (":N"); check ok() before starting the program.
  explicit FirstPaintWatch(const std::string& display);
  ~FirstPaintWatch();
  FirstPaintWatch(const FirstPaintWatch&) = delete;
  FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

  bool ok() const;
  // Waits until a top-level window titled with `title_part` has been drawn
  // into; false when that does not happen before `timeout`.
  bool wait(const std::string& title_part, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench_common
