#include "app/text_fit.hpp"

#include <algorithm>

#include "brem/utf8.hpp"

namespace cobble {
namespace {

// End of the character that starts at `pos`; a byte that is not valid UTF-8
// counts as one character, as the renderer draws it as one.
size_t next_char(std::string_view s, size_t pos) {
  const size_t len = brem::utf8::valid_sequence_length(s, pos);
  return pos + (len == 0 ? 1 : len);
}

// `word` cut between characters into pieces no wider than `width`; each
// piece holds at least one character, however narrow the room.
void break_word(const brem_ui::TextRenderer& renderer, std::string_view word, double size,
                double width, std::vector<std::string>& out) {
  while (!word.empty()) {
    if (renderer.measure(word, size).width <= width) {
      out.emplace_back(word);
      return;
    }
    std::vector<size_t> ends;
    for (size_t pos = 0; pos < word.size();) ends.push_back(pos = next_char(word, pos));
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
  for (size_t start = 0; start <= text.size() && lines.size() <= max_lines;) {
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
  if (lines.size() > max_lines) {
    // Filled to the edge with what follows, so the cut says more is left.
    std::string last = lines[max_lines - 1] + " " + lines[max_lines];
    lines.resize(max_lines);
    lines.back() = renderer.elide_to_width(last, size, width);
  }
  return lines;
}

}  // namespace cobble
