/*
 * Checks, repairs, decodes and encodes UTF-8, with counting, trimming and ASCII case changes
 * beside it. Validity is decided in one place, scan(), which valid(), sanitize() and
 * valid_sequence_length() share. The other readers do not repeat that check: next() takes lead and
 * continuation bytes at face value, so outside bytes should pass through valid() or sanitize()
 * first.
 */
#include "brem/utf8.hpp"

namespace brem::utf8 {
namespace {

// Length of the well-formed sequence starting at `i`, or the length of the
// maximal invalid subpart (at least 1) with `ok` set to false.
size_t scan(std::string_view s, size_t i, bool& ok) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  ok = false;
  if (c < 0x80) {
    ok = true;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms, so two-byte leads begin at 0xC2.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // Some leads narrow the range of the second byte: E0 to exclude overlong forms, ED to exclude
    // the surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    // F0 followed by less than 0x90 would be overlong, and F4 followed by more than 0x8F would
    // exceed U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return k;
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted, so it is scanned afresh: E2 82 41 returns 2, and
    // sanitize() writes one U+FFFD and then keeps the `A`.
    if (d < l || d > h) return k;
  }
  ok = true;
  return need + 1;
}

}  // namespace

// `pos` must lie inside the text, because scan() reads its first byte without a bounds check.
size_t valid_sequence_length(std::string_view s, size_t pos) {
  bool ok;
  size_t n = scan(s, pos, ok);
  return ok ? n : 0;
}

bool valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    bool ok;
    i += scan(s, i, ok);
    if (!ok) return false;
  }
  return true;
}

std::string sanitize(std::string_view s) {
  std::string out;
  // Only a starting size: one invalid byte becomes three, so the output may grow beyond it.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool ok;
    size_t n = scan(s, i, ok);
    if (ok) {
      out.append(s.substr(i, n));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += n;
  }
  return out;
}

char32_t next(std::string_view s, size_t& pos) {
  auto b = [&](size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
  char32_t c = b(pos);
  if (c < 0x80) {
    pos += 1;
    return c;
  }
  // Each branch needs both a fitting lead byte and enough bytes left; a sequence that is cut short
  // fails them all and reaches the end.
  if (c < 0xE0 && pos + 1 < s.size()) {
    char32_t r = ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F);
    pos += 2;
    return r;
  }
  if (c < 0xF0 && pos + 2 < s.size()) {
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    char32_t r = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
    pos += 3;
    return r;
  }
  if (pos + 3 < s.size()) {
    char32_t r = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                 (b(pos + 3) & 0x3F);
    pos += 4;
    return r;
  }
  pos = s.size();  // truncated input: callers pass valid text, so this only ends the loop
  return 0xFFFD;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  // Each scalar takes at least one byte, so this is enough room.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(next(s, i));
  return out;
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append(out, c);
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  // Continuation bytes add nothing, which leaves one count per scalar.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

size_t prefix_bytes(std::string_view s, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // Tested at the start of the next scalar, so the last one wanted stays whole: one character of
    // "éa" gives 2 bytes.
    if (seen == chars) return i;
    ++seen;
  }
  return s.size();
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    // A copy advances, so `begin` moves only once the character proves to be white space.
    size_t p = begin;
    if (!is_white_space(next(s, p))) break;
    begin = p;
  }
  size_t end = s.size();
  while (end > begin) {
    // next() reads forward only, so the start of the last scalar is found by stepping back over
    // continuation bytes, never past `begin`.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t p = start;
    if (!is_white_space(next(s, p))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
  return trim(s).empty();
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace brem::utf8
