#include "common/first_paint.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <set>

namespace bench_common {

struct FirstPaintWatch::Impl {
  Display* dpy = nullptr;
  int damage_event = 0;
  bool ok = false;

  bool has_title(Window w, const std::string& part) {
    XTextProperty p{};
    // The window may be gone already; its title then reads as none.
    if (!XGetWMName(dpy, w, &p) || !p.value) return false;
    const std::string title(reinterpret_cast<const char*>(p.value), p.nitems);
    XFree(p.value);
    return title.find(part) != std::string::npos;
  }
};

FirstPaintWatch::FirstPaintWatch(const std::string& display) : impl_(std::make_unique<Impl>()) {
  // Windows come and go while they are watched: asking about one that is
  // gone is answered by an error that must not end the benchmark.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  impl_->dpy = XOpenDisplay(display.c_str());
  if (!impl_->dpy) return;
  int error_base = 0;
  if (!XDamageQueryExtension(impl_->dpy, &impl_->damage_event, &error_base)) return;
  // New top-level windows are the root's children.
  XSelectInput(impl_->dpy, DefaultRootWindow(impl_->dpy), SubstructureNotifyMask);
  XSync(impl_->dpy, False);
  impl_->ok = true;
}

FirstPaintWatch::~FirstPaintWatch() {
  if (impl_->dpy) XCloseDisplay(impl_->dpy);
}

bool FirstPaintWatch::ok() const {
  return impl_->ok;
}

bool FirstPaintWatch::wait(const std::string& title_part, std::chrono::milliseconds timeout) {
  Display* dpy = impl_->dpy;
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::set<Window> titled;
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == CreateNotify) {
        // Watched from its birth: title changes and every drawing.
        const Window w = e.xcreatewindow.window;
        XSelectInput(dpy, w, PropertyChangeMask);
        XDamageCreate(dpy, w, XDamageReportNonEmpty);
        if (impl_->has_title(w, title_part)) titled.insert(w);
      } else if (e.type == PropertyNotify) {
        if (impl_->has_title(e.xproperty.window, title_part)) titled.insert(e.xproperty.window);
      } else if (e.type == impl_->damage_event + XDamageNotify) {
        const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&e);
        XDamageSubtract(dpy, d->damage, None, None);
        if (titled.count(d->drawable) || impl_->has_title(d->drawable, title_part)) return true;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace bench_common
