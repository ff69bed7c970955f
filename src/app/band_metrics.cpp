#include "app/band_metrics.hpp"

#include <algorithm>

namespace cobble {

BandMetrics measure_band_metrics(const brem_ui::TextRenderer& text, const brem_ui::Theme& theme) {
  // "Ag" spans the font's ascent and descent, which is what a band must hold.
  const double h13 = text.measure("Ag", 13).height;
  const double h12 = text.measure("Ag", 12).height;
  const double s = theme.spacing;
  BandMetrics m;
  m.top_bar = std::max(h13 + 2 * s + 12, 38.0);
  m.toolbar = std::max(h13 + 22, 40.0);
  m.results_header = std::max(h12 + 10, 26.0);
  m.control = std::max(m.top_bar - 12, 26.0);
  m.gap = 6;
  return m;
}

}  // namespace cobble
