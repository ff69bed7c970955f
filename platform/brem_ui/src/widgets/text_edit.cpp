#include "text_edit.hpp"

#include "brem/utf8.hpp"

namespace brem_ui::detail {

namespace {

bool is_cont(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Scalars that belong to the character before them: combining marks,
// variation selectors, zero-width joiners and emoji skin-tone modifiers.
bool extends(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D ||
         (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF);
}

size_t next_scalar(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && is_cont(s[pos])) ++pos;
  return pos;
}

size_t prev_scalar(std::string_view s, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && is_cont(s[pos])) --pos;
  return pos;
}

char32_t scalar_at(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  size_t p = pos;
  return brem::utf8::next(s, p);
}

}  // namespace

size_t next_boundary(std::string_view s, size_t pos) {
  pos = next_scalar(s, pos);
  // A joiner glues the following scalar on too (emoji sequences).
  while (pos < s.size()) {
    char32_t c = scalar_at(s, pos);
    if (!extends(c)) break;
    pos = next_scalar(s, pos);
    if (c == 0x200D && pos < s.size()) pos = next_scalar(s, pos);
  }
  return pos;
}

size_t prev_boundary(std::string_view s, size_t pos) {
  pos = prev_scalar(s, pos);
  while (pos > 0) {
    char32_t c = scalar_at(s, pos);
    size_t before = prev_scalar(s, pos);
    if (extends(c)) {
      pos = before;
      continue;
    }
    // The scalar after a joiner belongs to the character before the joiner.
    if (scalar_at(s, before) == 0x200D) {
      pos = before;
      continue;
    }
    break;
  }
  return pos;
}

size_t snap_boundary(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  while (pos > 0 && is_cont(s[pos])) --pos;
  if (pos == 0) return 0;
  // Step back to the start of the character holding `pos`, then forward.
  size_t start = prev_boundary(s, next_scalar(s, pos));
  return start;
}

CharClass class_at(std::string_view s, size_t pos) {
  char32_t c = scalar_at(s, pos);
  if (c < 0x80) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
      return CharClass::Space;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
      return CharClass::Word;
    return CharClass::Punct;
  }
  if (brem::utf8::is_white_space(c)) return CharClass::Space;
  // Letters of other scripts are words; their punctuation is rare enough in
  // code that treating it as word text costs nothing.
  return CharClass::Word;
}

size_t word_right(std::string_view s, size_t pos) {
  while (pos < s.size() && class_at(s, pos) == CharClass::Space) pos = next_boundary(s, pos);
  if (pos >= s.size()) return s.size();
  CharClass k = class_at(s, pos);
  while (pos < s.size() && class_at(s, pos) == k) pos = next_boundary(s, pos);
  return pos;
}

size_t word_left(std::string_view s, size_t pos) {
  while (pos > 0) {
    size_t p = prev_boundary(s, pos);
    if (class_at(s, p) != CharClass::Space) break;
    pos = p;
  }
  if (pos == 0) return 0;
  CharClass k = class_at(s, prev_boundary(s, pos));
  while (pos > 0) {
    size_t p = prev_boundary(s, pos);
    if (class_at(s, p) != k) break;
    pos = p;
  }
  return pos;
}

std::pair<size_t, size_t> word_at(std::string_view s, size_t pos) {
  if (s.empty()) return {0, 0};
  if (pos >= s.size()) pos = prev_boundary(s, s.size());
  // A line feed is a word of its own: a double-click at a line's end
  // selects the word before it.
  if (s[pos] == '\n' && pos > 0 && s[prev_boundary(s, pos)] != '\n') pos = prev_boundary(s, pos);
  if (s[pos] == '\n') return {pos, pos};
  CharClass k = class_at(s, pos);
  auto same = [&](size_t p) { return class_at(s, p) == k && s[p] != '\n'; };
  size_t start = pos, end = next_boundary(s, pos);
  while (start > 0 && same(prev_boundary(s, start))) start = prev_boundary(s, start);
  while (end < s.size() && same(end)) end = next_boundary(s, end);
  return {start, end};
}

std::string clean_insert(std::string_view text, bool single_line) {
  std::string valid = brem::utf8::sanitize(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(valid[i]);
    if (c == '\r') {
      if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
      out += single_line ? ' ' : '\n';
    } else if (c == '\n') {
      out += single_line ? ' ' : '\n';
    } else if (c == '\t') {
      out += single_line ? ' ' : '\t';
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (size_t p = 0; p < s.size(); p = next_boundary(s, p)) ++n;
  return n;
}

}  // namespace brem_ui::detail
