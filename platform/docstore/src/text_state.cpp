/*
 * Keeps a text's bytes, its scalar count, its position marks and its splice log in step. Lookups
 * by scalar or byte go through walk_to(), which adds marks as it passes, so even a lookup changes
 * the state. replace() updates all four together, while assign() starts over with no marks or
 * splices. Offsets and counts are taken from the caller unchecked, so a wrong count would shift
 * every later lookup.
 */
#include "text_state.hpp"

#include <algorithm>

#include "brem/grow.hpp"

namespace docstore {
namespace {

// Smaller spacing shortens the walks but gives replace() more marks to shift.
constexpr size_t kMarkSpacing = 4096;
// Enough for every keystroke of several frames, little enough to copy.
constexpr size_t kMaxSplices = 64;
constexpr size_t kMaxSplicedBytes = 64 * 1024;

bool is_cont(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// Counts the bytes that are not continuation bytes: "é" is C3 A9 and counts once.
size_t TextState::count_scalars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += !is_cont(c);
  return n;
}

void TextState::assign(std::string text) {
  bytes_ = std::move(text);
  chars_ = count_scalars(bytes_);
  marks_.clear();
  splices_.clear();
  logged_bytes_ = 0;
}

// An offset past the end is no boundary, and the size test keeps the byte read in range.
bool TextState::on_boundary(size_t at) const {
  return at == bytes_.size() || (at < bytes_.size() && !is_cont(bytes_[at]));
}

TextState::Mark TextState::walk_to(size_t target, bool by_byte) {
  // The mark at the start guarantees that the search below finds at least one mark at or before
  // any target.
  if (marks_.empty()) marks_.push_back({0, 0});
  auto after = by_byte ? std::upper_bound(marks_.begin(), marks_.end(), target,
                                          [](size_t t, const Mark& m) { return t < m.byte; })
                       : std::upper_bound(marks_.begin(), marks_.end(), target,
                                          [](size_t t, const Mark& m) { return t < m.scalar; });
  // upper_bound gives the first mark beyond the target, so the one before it is the place to
  // start.
  size_t i = static_cast<size_t>(after - marks_.begin()) - 1;
  Mark at = marks_[i];
  size_t next = i + 1 < marks_.size() ? marks_[i + 1].byte : bytes_.size();
  // Marks go into the gaps the walk crosses, so the next walk near here is short.
  std::vector<Mark> added;
  size_t last = at.byte;
  const char* p = bytes_.data();
  size_t n = bytes_.size();
  while (by_byte ? at.byte < target : at.scalar < target) {
    if (at.byte >= n) break;
    ++at.byte;
    while (at.byte < n && is_cont(p[at.byte])) ++at.byte;
    ++at.scalar;
    // A mark needs the full spacing on both sides. Walking from 0 to byte 10000 in a 20000-byte
    // text of two-byte characters, with no later mark, adds marks at 4096 and 8192.
    if (at.byte - last >= kMarkSpacing && next - at.byte >= kMarkSpacing) {
      added.push_back(at);
      last = at.byte;
    }
  }
  if (!added.empty())
    marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(i + 1), added.begin(), added.end());
  return at;
}

size_t TextState::byte_of(size_t pos) {
  if (pos >= chars_) return bytes_.size();
  if (chars_ == bytes_.size()) return pos;  // ASCII: bytes are scalars
  return walk_to(pos, false).byte;
}

size_t TextState::scalar_of(size_t at) {
  if (at >= bytes_.size()) return chars_;
  if (chars_ == bytes_.size()) return at;
  return walk_to(at, true).scalar;
}

void TextState::replace(size_t from, size_t to, size_t removed_chars, std::string_view ins,
                        size_t ins_chars, uint64_t revision) {
  // Marks inside the removed bytes go; those after it move with the text.
  auto first = std::upper_bound(marks_.begin(), marks_.end(), from,
                                [](size_t t, const Mark& m) { return t < m.byte; });
  auto keep =
      std::lower_bound(first, marks_.end(), to, [](const Mark& m, size_t t) { return m.byte < t; });
  // A mark exactly at `from` or `to` survives, as both stay boundaries after the edit.
  first = marks_.erase(first, keep);
  size_t new_to = from + ins.size();
  for (auto it = first; it != marks_.end(); ++it) {
    // Subtracting first cannot underflow, since these marks lie at or after `to`. Replacing bytes
    // 10 to 14 with 6 bytes moves a mark from 20 to 22.
    it->byte = it->byte - to + new_to;
    it->scalar = it->scalar - removed_chars + ins_chars;
  }
  brem::reserve_for(bytes_, bytes_.size() - (to - from) + ins.size());
  bytes_.replace(from, to - from, ins);
  chars_ = chars_ - removed_chars + ins_chars;

  if (ins.size() > kMaxSplicedBytes) {
    // Too big to keep: readers of an older text read all of it again.
    splices_.clear();
    logged_bytes_ = 0;
    splices_from_ = revision;
    return;
  }
  splices_.push_back({revision, TextSplice{from, to - from, std::string(ins)}});
  logged_bytes_ += ins.size();
  size_t drop = 0;
  // Drops the oldest splices until both limits hold. The newest alone fits them, so the loop ends
  // before emptying the log.
  while (splices_.size() - drop > kMaxSplices || logged_bytes_ > kMaxSplicedBytes) {
    logged_bytes_ -= splices_[drop].splice.inserted.size();
    splices_from_ = splices_[drop].revision;
    ++drop;
  }
  splices_.erase(splices_.begin(), splices_.begin() + static_cast<std::ptrdiff_t>(drop));
}

std::optional<std::vector<TextSplice>> TextState::splices_since(uint64_t revision) const {
  if (revision < splices_from_) return std::nullopt;
  std::vector<TextSplice> out;
  // Skips what the reader already has: with splices at 6, 7 and 9, a reader at 7 gets only the
  // last.
  auto it = std::upper_bound(splices_.begin(), splices_.end(), revision,
                             [](uint64_t r, const Logged& l) { return r < l.revision; });
  for (; it != splices_.end(); ++it) out.push_back(it->splice);
  return out;
}

}  // namespace docstore
