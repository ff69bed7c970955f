// Painting the result grid.
//
// Order: ground; either the no-columns text alone, or, inside a clip layer of
// the viewport, the header band with its labels and column rules, the header
// underline and the visible rows; then, outside the layer, the horizontal
// scroll bar and the border. Only the columns that intersect the viewport
// and the visible rows are measured and drawn; the text renderer keeps every
// laid-out text, so a frame that shows the same cells again measures nothing.
#include <algorithm>
#include <string>

#include "brem/utf8.hpp"
#include "brem_ui/render/paint.hpp"
#include "grid/grid_metrics.hpp"
#include "grid/result_grid.hpp"
#include "palette/palette.hpp"

namespace cobble {

namespace {

using brem_ui::Affine;
using brem_ui::FillRule;
using brem_ui::Line;
using brem_ui::Rect;
using brem_ui::RoundedRect;
using brem_ui::Scene;
using brem_ui::Stroke;

constexpr const char* kNoColumnsRows = "Query returned no columns.";
constexpr const char* kNoColumnsStatement = "Statement executed.";

// A cell's text as the grid shows it: long texts cut with "…".
std::string shown_text(const CellValue& cell) {
  std::string text = cell.display();
  if (text.size() > kCellMaxChars && brem::utf8::char_count(text) > kCellMaxChars) {
    text.resize(brem::utf8::prefix_bytes(text, kCellKeptChars));
    text += brem_ui::text_render::ELLIPSIS;
  }
  return text;
}

// Walks the columns whose span meets [x0, x1]: skips those that end left of
// x0 and stops at the first that starts right of x1.
template <class Visit>
void for_visible_columns(const ResultGrid& g, size_t columns, Visit visit) {
  const double x0 = g.viewport.x0, x1 = g.viewport.x1;
  double left = x0 - g.scroll_x;
  const size_t n = std::min(columns, g.column_widths.size());
  for (size_t j = 0; j < n; ++j) {
    const double width = g.column_widths[j];
    const double right = left + width;
    if (left > x1) break;
    if (right >= x0) visit(j, left, width);
    left = right;
  }
}

}  // namespace

void ResultGrid::draw(Scene& scene, const Affine& transform, const brem_ui::TextRenderer& text,
                      const brem_ui::Theme& theme, const QueryResult& result) const {
  const GridPalette palette = grid_palette(theme);
  const brem_ui::Colors& colors = theme.colors;
  const Rect& v = viewport;
  auto at = [&](double x, double y) { return transform.pre_translate(x, y); };

  scene.fill(FillRule::NonZero, transform, palette.ground, v);

  if (result.columns.empty()) {
    text.draw_text(scene, result.returns_rows ? kNoColumnsRows : kNoColumnsStatement,
                   colors.ink_muted, at(v.x0 + 16, v.y0 + 16), 14);
    return;
  }

  const size_t columns = result.columns.size();
  const size_t visible = visible_rows();
  const double header_bottom = v.y0 + header_height;
  const double content_right = std::min(v.x0 - scroll_x + total_width(), v.x1);
  const Stroke hairline{.width = 1};

  scene.push_layer(brem_ui::BlendMode::Normal, 1.f, transform, v);

  scene.fill(FillRule::NonZero, transform, palette.header_fill,
             Rect{v.x0, v.y0, v.x1, header_bottom});
  const double rule_bottom =
      std::min(header_bottom + static_cast<double>(visible) * row_height, v.y1);
  for_visible_columns(*this, columns, [&](size_t j, double left, double width) {
    std::string label = result.columns[j];
    if (sort_column == j) label += ascending ? " \u25B2" : " \u25BC";
    const double h = text.measure(label, kGridTextSize).height;
    text.draw_text(scene, label, colors.ink, at(left + 10, v.y0 + (header_height - h) / 2),
                   kGridTextSize, width - 20);
    const double right = left + width;
    scene.stroke(hairline, transform, palette.rule, Line{{right, v.y0}, {right, rule_bottom}});
  });

  scene.stroke(Stroke{.width = 1.5}, transform, brem_ui::surface::edge_on(palette.header_fill),
               Line{{v.x0, header_bottom}, {content_right, header_bottom}});

  const size_t shown = first_visible_row < row_order.size()
                           ? std::min(visible, row_order.size() - first_visible_row)
                           : 0;
  for (size_t i = 0; i < shown; ++i) {
    const size_t p = first_visible_row + i;
    if (row_order[p] >= result.rows.size()) break;
    const Row& row = result.rows[row_order[p]];
    const double top = header_bottom + static_cast<double>(i) * row_height;
    if (hovered_row == p)
      scene.fill(FillRule::NonZero, transform, palette.hover,
                 Rect{v.x0, top, content_right, top + row_height});
    else if (p % 2 == 1)
      scene.fill(FillRule::NonZero, transform, palette.stripe,
                 Rect{v.x0, top, content_right, top + row_height});

    for_visible_columns(*this, columns, [&](size_t j, double left, double width) {
      static const CellValue kMissing = CellValue::null();
      const CellValue& cell = j < row.size() ? row[j] : kMissing;
      const std::string shown = shown_text(cell);
      const brem_ui::Size size = text.measure(shown, kGridTextSize);
      const double y = top + (row_height - size.height) / 2;
      const bool number = cell.as_int() || cell.as_float();
      const brem_ui::Color ink =
          cell.is_null() ? palette.null_ink : (number ? palette.number_ink : colors.ink);
      if (number) {
        const double x = std::max(left + width - 10 - size.width, left + 10);
        text.draw_text(scene, shown, ink, at(x, y), kGridTextSize);
      } else {
        text.draw_text(scene, shown, ink, at(left + 10, y), kGridTextSize, width - 20);
      }
    });
  }

  scene.pop_layer();

  const double max_x = max_scroll_x();
  if (max_x > 0.5) {
    const double track_top = v.y1 - 4, track_bottom = v.y1 - 1;
    scene.fill(FillRule::NonZero, transform, palette.stripe,
               RoundedRect{Rect{v.x0, track_top, v.x1, track_bottom}, 1.5});
    const double f = std::clamp(v.width() / total_width(), 0.08, 1.0);
    const double thumb = v.width() * f;
    const double x = v.x0 + (scroll_x / max_x) * (v.width() - thumb);
    scene.fill(FillRule::NonZero, transform, colors.ink_muted,
               RoundedRect{Rect{x, track_top, x + thumb, track_bottom}, 1.5});
  }

  scene.stroke(hairline, transform, colors.rule, v);
}

}  // namespace cobble
