// The real window. Frames are drawn only when something happened: input,
// a wake-up from another thread, a resize, or a widget asking for another
// frame. Otherwise the loop sleeps in SDL_WaitEventTimeout and costs no CPU.
#include <SDL.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brem_ui/core/launch_record.hpp"
#include "brem_ui/core/wake.hpp"
#include "brem_ui/core/widget.hpp"
#include "brem_ui/render/pixmap.hpp"
#include "brem_ui/sdl/window.hpp"
#include "input_translator.hpp"

namespace brem_ui::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
// How long an idle loop sleeps before asking the root again whether time
// alone (an expiring timer) needs a frame.
constexpr int kIdleTimeoutMs = 500;

bool explicit_driver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return driver != nullptr && *driver != '\0';
}

// SDL's drivers that draw on no screen.
bool shows_windows(const char* driver) {
  if (driver == nullptr) return false;
  return std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "evdev") != 0;
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SdlClipboard : public Clipboard {
 public:
  std::optional<std::string> get() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* t = SDL_GetClipboardText();
    if (!t) return std::nullopt;
    std::string s(t);
    SDL_free(t);
    return s;
  }
  void set(std::string text) override { SDL_SetClipboardText(text.c_str()); }
};

class SdlLoop : public LoopHandle {
 public:
  explicit SdlLoop(Uint32 wake_type) : wake_type_(wake_type) {}
  // A burst of wake-ups from a busy worker queues one event, not thousands.
  void wake() override {
    if (pending_.exchange(true)) return;
    SDL_Event e{};
    e.type = wake_type_;
    if (SDL_PushEvent(&e) != 1) pending_ = false;
  }
  void woken() { pending_ = false; }
  void quit() override {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }

 private:
  Uint32 wake_type_;
  std::atomic<bool> pending_{false};
};

SDL_SystemCursor system_cursor(CursorShape s) {
  switch (s) {
    case CursorShape::Default:
      return SDL_SYSTEM_CURSOR_ARROW;
    case CursorShape::Pointer:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::Grab:
      return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Grabbing:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::Move:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::Crosshair:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::Progress:
      return SDL_SYSTEM_CURSOR_WAITARROW;
    case CursorShape::ColResize:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::RowResize:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorShape::NotAllowed:
      return SDL_SYSTEM_CURSOR_NO;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

class Window {
 public:
  Window(Runtime& rt, const WindowConfig& cfg) : rt_(rt), cfg_(cfg) {}
  ~Window() {
    set_loop(nullptr);
    rt_.set_clipboard(nullptr);
    for (SDL_Cursor* c : cursors_)
      if (c) SDL_FreeCursor(c);
    if (window_) SDL_DestroyWindow(window_);
    if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  int run() {
    if (!open()) return 1;
    bool need_frame = true;
    auto last_frame = Clock::now() - kFrameInterval;
    while (running_) {
      SDL_Event e;
      if (need_frame) {
        // Pace frames that follow one another; input meanwhile is gathered.
        auto due = last_frame + kFrameInterval;
        for (auto now = Clock::now(); running_ && now < due; now = Clock::now()) {
          int ms = static_cast<int>(
              std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
          if (ms <= 0) break;
          if (SDL_WaitEventTimeout(&e, ms)) handle(e);
        }
      } else if (SDL_WaitEventTimeout(&e, kIdleTimeoutMs)) {
        need_frame = handle(e);
      } else {
        need_frame = rt_.wants_frame();
      }
      while (SDL_PollEvent(&e)) need_frame = handle(e) || need_frame;
      if (!running_) break;
      if (!need_frame) continue;
      last_frame = Clock::now();
      draw_frame();
      need_frame = rt_.wants_frame();
    }
    return 0;
  }

 private:
  bool open() {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "brem_ui: cannot start SDL video: %s\n", SDL_GetError());
      return false;
    }
    sdl_started_ = true;
    // A display that is named but cannot be reached makes SDL fall back to a
    // driver that shows nothing; only a driver asked for by name may.
    if (!explicit_driver() && !shows_windows(SDL_GetCurrentVideoDriver())) {
      const char* display = std::getenv("DISPLAY");
      std::fprintf(stderr, "brem_ui: cannot open a window: the display %s cannot be reached\n",
                   display && *display ? display : "(none)");
      return false;
    }
    wake_type_ = SDL_RegisterEvents(1);
    if (wake_type_ == static_cast<Uint32>(-1)) wake_type_ = SDL_USEREVENT;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (cfg_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (cfg_.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (cfg_.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    int w = static_cast<int>(std::lround(cfg_.logical.width * cfg_.user_scale));
    int h = static_cast<int>(std::lround(cfg_.logical.height * cfg_.user_scale));
    title_ = rt_.app().window_title();
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                               h, flags);
    if (!window_) {
      std::fprintf(stderr, "brem_ui: cannot open a window: %s\n", SDL_GetError());
      return false;
    }
    // Every frame is drawn by Cairo straight into the window's own buffer
    // (shared memory with the X server), without a GL driver (Mesa's alone
    // keeps some 90 MB resident) and without a frame-sized copy in between;
    // frames are paced by the loop, not by vsync.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(window_)) {
      std::fprintf(stderr, "brem_ui: cannot draw into the window: %s\n", SDL_GetError());
      return false;
    }
    // Text input (and the IME) only while a widget asks for it.
    SDL_StopTextInput();
    rt_.set_clipboard(&clipboard_);
    loop_ = std::make_unique<SdlLoop>(wake_type_);
    set_loop(loop_.get());
    report_placement();
    return true;
  }

  // Answers whether the event calls for a frame.
  bool handle(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      running_ = false;
      return false;
    }
    if (e.type == wake_type_) {
      loop_->woken();
      return true;
    }
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          running_ = false;
          return false;
        case SDL_WINDOWEVENT_MOVED:
          report_placement();  // nothing to draw
          return false;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          return true;
        default:
          break;
      }
    }
    std::vector<Event> events = input_.translate(e);
    for (Event& ev : events) rt_.queue(std::move(ev), input_.modifiers());
    return !events.empty();
  }

  // Screen coordinates are SDL's window units; a logical pixel spans the user's scale of them.
  void report_placement() {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    rt_.set_screen_placement({{static_cast<double>(x), static_cast<double>(y)}, cfg_.user_scale});
  }

  // The window's buffer for this frame, null when there is none (minimised);
  // fetched again each frame because a resize replaces it.
  SDL_Surface* sync_size() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (!surface || ww <= 0 || wh <= 0 || surface->w <= 0 || surface->h <= 0) return nullptr;
    double ratio = static_cast<double>(surface->w) / ww;
    input_.set_pixel_ratio(ratio);
    rt_.set_scale(cfg_.user_scale * ratio);
    rt_.resize({ww / cfg_.user_scale, wh / cfg_.user_scale});
    return surface;
  }

  // Cairo's pixels are native-endian 0xAARRGGBB words, which is what X11's
  // usual 24- and 32-bit visuals hold: the frame is drawn in place. Any other
  // layout goes through a pixmap of our own and a conversion.
  static bool drawable_in_place(const SDL_Surface& s) {
    return s.format->format == SDL_PIXELFORMAT_RGB888 ||
           s.format->format == SDL_PIXELFORMAT_ARGB8888;
  }

  void draw_frame() {
    SDL_Surface* surface = sync_size();
    if (rt_.app().window_title() != title_) {
      title_ = rt_.app().window_title();
      SDL_SetWindowTitle(window_, title_.c_str());
    }
    rt_.frame();
    if (surface && SDL_LockSurface(surface) == 0) {
      if (drawable_in_place(*surface)) {
        Pixmap target = Pixmap::view(static_cast<uint8_t*>(surface->pixels), surface->w, surface->h,
                                     surface->pitch);
        render_scene(rt_.scene(), target, rt_.scale_factor(), rt_.theme().colors.ground);
      } else {
        if (own_.width() != surface->w || own_.height() != surface->h)
          own_ = Pixmap(surface->w, surface->h);
        render_scene(rt_.scene(), own_, rt_.scale_factor(), rt_.theme().colors.ground);
        SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_ARGB8888, own_.data(),
                          own_.stride(), surface->format->format, surface->pixels, surface->pitch);
      }
      SDL_UnlockSurface(surface);
      SDL_UpdateWindowSurface(window_);
    }
    ++presented_;
    if (cfg_.on_presented) cfg_.on_presented(presented_);
    after_frame();
  }

  // What the root asks of the platform once a frame is out.
  void after_frame() {
    CursorShape shape = rt_.cursor_at(rt_.pointer()).value_or(CursorShape::Default);
    if (shape != cursor_) {
      cursor_ = shape;
      SDL_Cursor*& c = cursors_[static_cast<size_t>(system_cursor(shape))];
      if (!c) c = SDL_CreateSystemCursor(system_cursor(shape));
      if (c) SDL_SetCursor(c);
    }
    bool text = rt_.text_input_kind().has_value();
    if (text != text_input_) {
      text_input_ = text;
      if (text)
        SDL_StartTextInput();
      else
        SDL_StopTextInput();
    }
    if (text) {
      std::optional<Rect> r = rt_.ime_cursor_rect();
      if (r && r != ime_rect_) {
        ime_rect_ = r;
        double u = cfg_.user_scale;
        SDL_Rect sr{static_cast<int>(std::floor(r->x0 * u)),
                    static_cast<int>(std::floor(r->y0 * u)),
                    static_cast<int>(std::ceil(r->width() * u)),
                    static_cast<int>(std::ceil(r->height() * u))};
        SDL_SetTextInputRect(&sr);
      }
    }
    bool capture = rt_.captures_input();
    if (capture != capturing_) {
      capturing_ = capture;
      SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    }
  }

  Runtime& rt_;
  WindowConfig cfg_;
  bool sdl_started_ = false;
  bool running_ = true;
  Uint32 wake_type_ = static_cast<Uint32>(-1);
  SDL_Window* window_ = nullptr;
  Pixmap own_;  // only for a window buffer of another pixel layout
  InputTranslator input_;
  SdlClipboard clipboard_;
  std::unique_ptr<SdlLoop> loop_;
  std::string title_;
  uint64_t presented_ = 0;
  CursorShape cursor_ = CursorShape::Default;
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors_{};
  bool text_input_ = false;
  std::optional<Rect> ime_rect_;
  bool capturing_ = false;
};

}  // namespace

int run_window(Runtime& runtime, const WindowConfig& config) {
  Window w(runtime, config);
  return w.run();
}

std::optional<std::string> missing_display() {
  if (explicit_driver()) return std::nullopt;
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_SOCKET")) return std::nullopt;
  // Where a Wayland client looks: $WAYLAND_DISPLAY, else "wayland-0", in
  // $XDG_RUNTIME_DIR unless it is a path of its own.
  const std::string name = set("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0";
  const std::string runtime_dir = set("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  const std::string socket = name.front() == '/'   ? name
                             : runtime_dir.empty() ? std::string()
                                                   : runtime_dir + "/" + name;
  if (!socket.empty() && is_socket(socket)) return std::nullopt;
  if (set("WAYLAND_DISPLAY")) {
    return "cannot open a window: DISPLAY is not set and there is no Wayland socket " +
           (socket.empty() ? name + " (XDG_RUNTIME_DIR is not set)" : socket) +
           "; --brem-headless runs without a display";
  }
  return std::string(
      "cannot open a window: no display, neither DISPLAY nor WAYLAND_DISPLAY is set; "
      "--brem-headless runs without one");
}

}  // namespace brem_ui::detail
