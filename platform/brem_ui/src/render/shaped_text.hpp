// The Pango side of a text run: shared by the text renderer, which lays
// texts out, and the Cairo rasteriser, which draws them.
#pragma once

#include <pango/pangocairo.h>

#include <memory>

#include "brem_ui/render/scene.hpp"

namespace brem_ui::detail {

struct ShapedText {
  PangoLayout* layout = nullptr;  // owned reference
  double width = 0, height = 0;

  explicit ShapedText(PangoLayout* l);
  ~ShapedText();
  ShapedText(const ShapedText&) = delete;
  ShapedText& operator=(const ShapedText&) = delete;
};

// The layout to draw `run` with: its own, or one made now for runs that were
// recorded without the text renderer.
std::shared_ptr<const ShapedText> shaped_for_replay(const TextRun& run);

}  // namespace brem_ui::detail
