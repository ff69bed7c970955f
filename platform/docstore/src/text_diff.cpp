/*
 * Turns "make the text equal to this" into a single splice of the part that differs, so unchanged
 * text at both ends is left alone. The new text is repaired to valid UTF-8 before the comparison,
 * and the result tells whether a write was made.
 */
#include "docstore/text_diff.hpp"

#include <algorithm>
#include <string>

#include "brem/utf8.hpp"

namespace docstore {

brem::Expected<bool, DocError> splice_text_diffed(Document& doc, const ObjId& text,
                                                  std::string_view new_text) {
  auto old = doc.text_view(text);
  if (!old) return brem::unexpected(old.error());
  std::string repaired;
  if (!brem::utf8::valid(new_text)) {
    repaired = brem::utf8::sanitize(new_text);
    new_text = repaired;
  }
  std::string_view a = *old, b = new_text;
  if (a == b) return false;

  // Common prefix, cut back to a scalar boundary.
  size_t pre = 0, limit = std::min(a.size(), b.size());
  while (pre < limit && a[pre] == b[pre]) ++pre;
  // Matching bytes may end inside a character: "é" (C3 A9) and "è" (C3 A8) share their first byte,
  // so a prefix of 1 is cut back to 0.
  auto is_cont = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  while (pre > 0 && pre < a.size() && is_cont(a[pre])) --pre;
  while (pre > 0 && pre < b.size() && is_cont(b[pre])) --pre;

  // Common suffix within what is left of both, starting on a scalar boundary.
  size_t suf = 0, room = std::min(a.size(), b.size()) - pre;
  while (suf < room && a[a.size() - 1 - suf] == b[b.size() - 1 - suf]) ++suf;
  while (suf > 0 && is_cont(a[a.size() - suf])) --suf;

  auto r =
      doc.splice_text_bytes(text, pre, a.size() - pre - suf, b.substr(pre, b.size() - pre - suf));
  if (!r) return brem::unexpected(r.error());
  return true;
}

}  // namespace docstore
