// Measuring and drawing single-line texts. Sizes are px in logical pixels and
// texts are placed by their top-left corner. Metrics do not depend on the
// device scale (no hinting, unrounded glyph positions), so a layout computed
// at scale 1 holds at scale 2 and in every run of the program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brem_ui/render/colors.hpp"
#include "brem_ui/render/geometry.hpp"

namespace brem_ui {
class Scene;
}

namespace brem_ui::text_render {

inline constexpr const char* ELLIPSIS = "\u2026";

class TextRenderer {
 public:
  explicit TextRenderer(std::string family = "DejaVu Sans");
  ~TextRenderer();
  TextRenderer(TextRenderer&&) noexcept;
  TextRenderer& operator=(TextRenderer&&) noexcept;
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  const std::string& family() const;

  // Logical width and height of `text` at `size` px. Invalid UTF-8 is
  // measured as it is drawn: each bad sequence as U+FFFD.
  Size measure(std::string_view text, double size) const;

  // `text` shortened at its end, with "…", so that it is at most `max_width`
  // wide; unchanged when it fits. Cuts fall between grapheme clusters. When
  // not even "…" fits the answer is empty.
  std::string elide_to_width(std::string_view text, double size, double max_width) const;

  // `text` broken at spaces into lines no wider than `max_width`; a single
  // word wider than that gets a line of its own. Runs of spaces collapse.
  std::vector<std::string> wrap_words(std::string_view text, double size, double max_width) const;

  // The byte offsets that end each grapheme cluster of `text`, in order, the
  // last one its size: where it may be cut without splitting a character as
  // it is drawn (a flag, an accented letter, a syllable). Invalid UTF-8
  // counts a bad sequence as one character, as it is drawn as one.
  std::vector<size_t> cluster_ends(std::string_view text) const;

  // Records `text` with its top-left corner at transform·(0, 0). With a
  // maximum width, a longer text is elided at its end as by elide_to_width.
  void draw_text(Scene& scene, std::string_view text, Color color, const Affine& top_left,
                 double size, std::optional<double> max_width = std::nullopt) const;

  // Texts measured or laid out, kept for reuse; measuring and drawing the
  // same texts each frame costs a lookup.
  size_t cached_layouts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brem_ui::text_render

namespace brem_ui {
using text_render::TextRenderer;
}
