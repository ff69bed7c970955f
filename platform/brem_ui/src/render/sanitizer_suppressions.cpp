// Leak checking in sanitizer builds: the system libraries under the toolkit
// keep process-wide caches (fontconfig's configuration, Pango's and GLib's
// type and font caches, X11 and SDL state) that live until exit by design.
// Only those are suppressed; leaks in our own code still fail.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREM_UI_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BREM_UI_ASAN 1
#endif

#ifdef BREM_UI_ASAN
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libX11.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n";
}
#endif

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BREM_UI_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define BREM_UI_TSAN 1
#endif

#ifdef BREM_UI_TSAN
// Pango matches fonts on a thread of its own and hands the result over with
// GLib's futex-based locks, which ThreadSanitizer cannot see: the races it
// reports inside these libraries are not races, nor is GDBus's hand-over of
// a queued message to its sending thread (libgio). libdbus (under the
// accessibility bridge) takes its connection's locks in either order on the
// one thread that uses the connection, which ThreadSanitizer reports as a
// possible deadlock. Our own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\n"
         "race:libpango-1.0.so\n"
         "race:libpangoft2-1.0.so\n"
         "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libharfbuzz.so\n"
         "race:libcairo.so\n"
         "deadlock:libdbus-1.so\n";
}
#endif

namespace brem_ui::detail {
// Called by the text renderer so the linker keeps this file.
void keep_sanitizer_settings() {}
}  // namespace brem_ui::detail
