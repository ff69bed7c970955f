// The heights of the window's horizontal bands, measured from the text
// renderer so that the bands grow with the font instead of clipping it.
#pragma once

#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"

namespace cobble {

struct BandMetrics {
  double top_bar = 38;         // T: the navigator toggle and the tabs
  double toolbar = 40;         // B: the query toolbar, the Data tab's table line
  double results_header = 26;  // R: the status above the query result
  double control = 26;         // K: buttons and tabs inside the top bar
  double gap = 6;
  bool operator==(const BandMetrics&) const = default;
};

// Never below the defaults above, whatever the font measures.
BandMetrics measure_band_metrics(const brem_ui::TextRenderer& text, const brem_ui::Theme& theme);

}  // namespace cobble
