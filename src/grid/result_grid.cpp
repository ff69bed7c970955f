// Metrics, column fitting, scrolling and hit tests of the result grid.
#include <algorithm>
#include <cmath>
#include <string>

#include "brem/utf8.hpp"
#include "grid/grid_metrics.hpp"
#include "grid/result_grid.hpp"

namespace cobble {

// The floors of 30 and 26 px hold for small text: a height of 16 gives 28 and 24, so both floors
// apply, while 20 gives 32 and 28. They also keep row_height above zero, which visible_rows and
// row_at divide by.
void ResultGrid::measure_metrics(const brem_ui::TextRenderer& text) {
  const double h = text.measure("Ag", kGridTextSize).height;
  header_height = std::max(h + 12, 30.0);
  row_height = std::max(h + 8, 26.0);
}

void ResultGrid::fit_columns(const QueryResult& result, const brem_ui::TextRenderer& text) {
  measure_metrics(text);
  const size_t columns = result.columns.size();
  column_widths.assign(columns, kMinColumnWidth);
  for (size_t j = 0; j < columns; ++j) {
    const double w = text.measure(result.columns[j], kGridTextSize).width;
    column_widths[j] = std::max(w + 36, kMinColumnWidth);
  }
  const size_t sample = std::min(result.rows.size(), kFitSampleRows);
  for (size_t r = 0; r < sample; ++r) {
    const Row& row = result.rows[r];
    // A row may hold fewer or more cells than there are columns; extra cells have no width to
    // widen.
    const size_t cells = std::min(row.size(), columns);
    for (size_t j = 0; j < cells; ++j) {
      std::string shown = row[j].display();
      // The limit counts characters but resize takes bytes, so the prefix length is translated
      // first.
      shown.resize(brem::utf8::prefix_bytes(shown, kFitSampleChars));
      const double candidate =
          std::max(text.measure(shown, kGridTextSize).width + 20, kMinColumnWidth);
      // A header wider than the cap stays so unless a cell asks for more.
      if (candidate > column_widths[j]) column_widths[j] = std::min(candidate, kMaxFittedWidth);
    }
  }
  first_visible_row = 0;
  scroll_x = 0;
  sort(result);
}

// A partly shown bottom row is not counted: a viewport 800 px high with a 30 px header and 26 px
// rows gives 770 / 26 = 29.6, so 29.
size_t ResultGrid::visible_rows() const {
  const double rows = std::floor((viewport.height() - header_height) / row_height);
  // Written so that NaN gives 0; the upper bound keeps the conversion defined.
  if (!(rows > 0)) return 0;
  return static_cast<size_t>(std::min(rows, 1e15));
}

double ResultGrid::total_width() const {
  double sum = 0;
  for (double w : column_widths) sum += w;
  return sum;
}

double ResultGrid::max_scroll_x() const {
  return std::max(total_width() - viewport.width(), 0.0);
}

void ResultGrid::scroll_rows_by(int64_t delta, size_t total_rows) {
  const size_t visible = visible_rows();
  // With 100 rows and 29 visible the furthest first row is 71; when all rows fit it is 0. Even a
  // delta of 0 pulls a stale first row back into this range.
  const size_t last_first = total_rows > visible ? total_rows - visible : 0;
  // In unsigned steps so that no delta can overflow.
  size_t target;
  if (delta < 0) {
    // Negating INT64_MIN directly would overflow, so one is added before the negation and again
    // after it: -5 becomes 4, then 5.
    const uint64_t up = static_cast<uint64_t>(-(delta + 1)) + 1;
    target = up >= first_visible_row ? 0 : first_visible_row - up;
  } else {
    const uint64_t down = static_cast<uint64_t>(delta);
    target = down >= SIZE_MAX - first_visible_row ? SIZE_MAX : first_visible_row + down;
  }
  first_visible_row = std::min(target, last_first);
}

void ResultGrid::scroll_x_by(double dx) {
  const double moved = scroll_x + dx;
  // std::clamp would pass NaN through, and scroll_x would then stay NaN on every later move.
  if (std::isnan(moved)) return;
  scroll_x = std::clamp(moved, 0.0, max_scroll_x());
}

std::optional<size_t> ResultGrid::row_at(brem_ui::Point p) const {
  const brem_ui::Rect& v = viewport;
  if (!(p.y >= v.y0 + header_height && p.x >= v.x0 && p.x <= v.x1)) return std::nullopt;
  const double slot = std::floor((p.y - v.y0 - header_height) / row_height);
  // Checked before the cast below, so that only a small, finite slot is converted. It also rejects
  // the partly shown row at the bottom.
  if (!(slot < static_cast<double>(visible_rows()))) return std::nullopt;
  // Compared as a difference: a stale first row far beyond the order cannot wrap around.
  if (first_visible_row >= row_order.size()) return std::nullopt;
  const size_t offset = static_cast<size_t>(slot);
  if (offset >= row_order.size() - first_visible_row) return std::nullopt;
  return first_visible_row + offset;
}

std::optional<size_t> ResultGrid::header_column_at(brem_ui::Point p) const {
  const brem_ui::Rect& v = viewport;
  if (!(p.y >= v.y0 && p.y < v.y0 + header_height && p.x >= v.x0 && p.x <= v.x1))
    return std::nullopt;
  // Columns are half-open, so a shared edge belongs to the right-hand one. With widths 70 and 120,
  // scroll_x 50 and the viewport at 0, column 0 spans -50 to 20 and x = 20 hits column 1.
  double left = v.x0 - scroll_x;
  for (size_t j = 0; j < column_widths.size(); ++j) {
    const double right = left + column_widths[j];
    if (p.x >= left && p.x < right) return j;
    left = right;
  }
  return std::nullopt;
}

}  // namespace cobble
