#include "app/text_fit.hpp"

#include <algorithm>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

// `word` cut between characters (grapheme clusters, as drawn) into pieces
// no wider than `width`; each piece holds at least one character, however
// narrow the room.
void break_word(const brem_ui::TextRenderer& renderer, std::string_view word, double size,
                double width, std::vector<std::string>& out) {
  while (!word.empty()) {
    if (renderer.measure(word, size).width <= width) {
      out.emplace_back(word);
      return;
    }
    const std::vector<size_t> ends = renderer.cluster_ends(word);
    // The longest prefix that fits: prefixes only widen as they grow.
    size_t lo = 0, hi = ends.size() - 1;  // ends[hi] is the whole word, which does not fit
    while (hi - lo > 1) {
      const size_t mid = (lo + hi) / 2;
      if (renderer.measure(word.substr(0, ends[mid]), size).width <= width) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const size_t cut = ends[lo];
    out.emplace_back(word.substr(0, cut));
    word.remove_prefix(cut);
  }
}

}  // namespace

std::vector<std::string> wrap_lines(const brem_ui::TextRenderer& renderer, std::string_view text,
                                    double size, double width, size_t max_lines) {
  std::vector<std::string> lines;
  if (max_lines == 0) return lines;
  size_t start = 0;
  while (start <= text.size() && lines.size() <= max_lines) {
    const size_t end = std::min(text.find('\n', start), text.size());
    for (std::string& line : renderer.wrap_words(text.substr(start, end - start), size, width)) {
      // A line wider than the room is one word, which wrap_words leaves whole.
      if (renderer.measure(line, size).width > width) {
        break_word(renderer, line, size, width, lines);
      } else {
        lines.push_back(std::move(line));
      }
    }
    start = end + 1;
  }
  if (lines.size() <= max_lines) return lines;

  // Filled to the edge with what follows, so the cut says more is left:
  // short lines after line feeds may all fit on it, and then the lines not
  // yet wrapped follow too, a line feed reading as a space.
  std::string last = lines[max_lines - 1];
  const auto fits = [&] { return renderer.measure(last, size).width <= width; };
  for (size_t i = max_lines; i < lines.size() && fits(); ++i) last.append(" ").append(lines[i]);
  bool cut_short = false;  // more is left than `last` holds
  while (start <= text.size() && fits()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    // No character is narrower than a pixel, so this many fill the line.
    const size_t room = brem::utf8::prefix_bytes(piece, static_cast<size_t>(width) + 1);
    cut_short = room < piece.size();
    if (!brem::utf8::is_blank(piece)) last.append(" ").append(piece.substr(0, room));
    if (cut_short) break;
  }
  if (cut_short && fits()) last += " \xE2\x80\xA6";
  lines.resize(max_lines);
  lines.back() = renderer.elide_to_width(last, size, width);
  return lines;
}

}  // namespace cobble
