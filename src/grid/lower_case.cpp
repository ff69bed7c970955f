// GLib, already in the process under Pango, carries the Unicode tables with
// the special casings (the full mappings, and a final sigma read from its
// context), so the grid needs no further library for this.
#include "grid/lower_case.hpp"

#include <glib.h>

#include "brem/utf8.hpp"

namespace cobble {

namespace {

void append_lower(std::string& out, std::string_view valid) {
  if (valid.empty()) return;
  gchar* lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  out += lower;
  g_free(lower);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return brem::utf8::ascii_lower(text);

  std::string out;
  out.reserve(text.size());
  // GLib expects valid UTF-8 and stops at a NUL: lower-case the stretches
  // between such bytes and keep the bytes themselves, so texts that differ
  // only there still compare apart.
  size_t start = 0, pos = 0;
  while (pos < text.size()) {
    const size_t n = brem::utf8::valid_sequence_length(text, pos);
    if (n > 0 && text[pos] != '\0') {
      pos += n;
      continue;
    }
    append_lower(out, text.substr(start, pos - start));
    out += text[pos];
    start = ++pos;
  }
  append_lower(out, text.substr(start));
  return out;
}

}  // namespace cobble
