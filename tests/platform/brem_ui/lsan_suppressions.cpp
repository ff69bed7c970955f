// Pango looks fonts up on a worker thread of its own, and fontconfig keeps
// what that thread matched in caches it never frees; neither is ours, and
// both stay the same size however long a program runs. LeakSanitizer reads
// this hook in sanitizer builds and ignores those two libraries.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}
