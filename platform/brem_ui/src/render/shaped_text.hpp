// The Pango side of a text run: shared by the text renderer, which lays
// texts out, and the Cairo rasteriser, which draws them.
#pragma once

#include <pango/pangocairo.h>

#include <memory>
#include <mutex>
#include <vector>

#include "brem_ui/render/scene.hpp"

namespace brem_ui::detail {

// The layout's glyphs placed as Pango's Cairo renderer places them, for
// drawing straight with cairo_show_glyphs: a layout walk per drawn run costs
// more than the glyphs themselves. Only layouts of one font and nothing but
// real glyphs have them; any other is drawn by Pango.
struct PlacedGlyph {
  unsigned long index;
  // Pango adds the run's origin to the current point first, then the glyph's
  // offset in the run; kept apart to add them in that order.
  double run_x, run_y;
  double dx, dy;
  bool raised;  // dy applies
};

struct PlacedGlyphs {
  cairo_scaled_font_t* font = nullptr;  // borrowed from the layout's font
  std::vector<PlacedGlyph> glyphs;      // relative to the layout's top left

  // The glyphs for a current point of (x, y), in user space, into `out`.
  void place(double x, double y, std::vector<cairo_glyph_t>& out) const;
};

struct ShapedText {
  PangoLayout* layout = nullptr;  // owned reference
  double width = 0, height = 0;

  explicit ShapedText(PangoLayout* l);
  ~ShapedText();
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;

  // Null when the layout must be drawn by Pango. Made on first use; safe to
  // call from several threads.
  const PlacedGlyphs* placed() const;

 private:
  mutable std::once_flag placed_once_;
  mutable std::unique_ptr<PlacedGlyphs> placed_;
};

// The layout to draw `run` with: its own, or one made now for runs that were
// recorded without the text renderer.
std::shared_ptr<const ShapedText> shaped_for_replay(const TextRun& run);

}  // namespace brem_ui::detail
