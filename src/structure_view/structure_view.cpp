/*
 * Draws a relation's structure as a title followed by sections for columns, keys and indexes,
 * stacked downwards from the top of the given rectangle. draw_structure measures the line heights
 * once and then carries a single y position through everything it paints. draw_structure_section
 * paints a section's title and header row and returns the y where its first body row belongs; the
 * rows then advance y by one row height each. Horizontal positions come from the header tables as
 * offsets from the rectangle's left edge, so headers and cells share them.
 */
#include "structure_view/structure_view.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "palette/glyph_badge.hpp"
#include "palette/palette.hpp"

namespace cobble {
namespace {

using brem_ui::FillRule;
using brem_ui::Rect;

// measure_structure_metrics repeats these four sizes as literals. Change both together, or the
// rows are measured for a different text size than the one drawn.
constexpr double kTitleSize = 16;
constexpr double kSectionTitleSize = 11;
constexpr double kHeaderSize = 11.5;
constexpr double kCellSize = 12.5;

// The space up to the next offset is a column's width: Type has 160 units, from 200 to 360. Cells
// are drawn without a width limit, so the offsets alone keep neighbours apart.
constexpr std::array<StructureHeader, 5> kColumnHeaders{
    {{"Name", 0}, {"Type", 200}, {"Null", 360}, {"Key", 430}, {"Default", 510}}};
constexpr std::array<StructureHeader, 3> kKeyHeaders{
    {{"Constraint", 0}, {"Column", 220}, {"References", 360}}};
constexpr std::array<StructureHeader, 3> kIndexHeaders{
    {{"Index", 0}, {"Unique", 240}, {"Columns", 330}}};

// The kind badge sits this far left of the Type column.
constexpr double kBadgeOffset = 22;

constexpr std::string_view kDash = "\xE2\x80\x94";  // —

// A table "albums" with 5 columns and 15 rows gives "albums   (5 columns, 15 rows)". Without a
// known row count the second part is left out, while a known count of 0 is still shown.
std::string title_text(const TableInfo& table) {
  std::string t = table.name;
  t += "   (";
  t += std::to_string(table.columns.size());
  t += " columns";
  if (table.row_count) {
    t += ", ";
    t += std::to_string(*table.row_count);
    t += " rows";
  }
  t += ")";
  return t;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// Measures a fixed sample with a capital and a descender, so the height does not depend on the
// text a row will hold.
double measure_line_height(const brem_ui::TextRenderer& text, double size) {
  return text.measure("Ag", size).height;
}

// Each line is the measured text height plus padding, with a lower bound. A body text 14 high
// gives 24 and is raised to 26; one 20 high gives 30. section_gap is not measured and keeps its
// initial value.
StructureMetrics measure_structure_metrics(const brem_ui::TextRenderer& text) {
  StructureMetrics m;
  m.title_line = std::max(measure_line_height(text, 16) + 10, 30.0);
  m.section_title_line = std::max(measure_line_height(text, 11) + 4, 18.0);
  m.header_row = std::max(measure_line_height(text, 11.5) + 12, 28.0);
  m.body_row = std::max(measure_line_height(text, 12.5) + 10, 26.0);
  return m;
}

// Centres the text vertically by its own height: 16 high in a row of 26 starts 5 below y. The
// inset of 6 is the same as in the header row, which keeps cells under their headings.
void draw_structure_cell(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                         const brem_ui::TextRenderer& text, brem_ui::Color color,
                         std::string_view cell, double row_height, double x, double y) {
  const double h = text.measure(cell, kCellSize).height;
  text.draw_text(scene, cell, color, transform.pre_translate(x + 6, y + (row_height - h) / 2),
                 kCellSize);
}

double draw_structure_section(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                              const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                              const Rect& rect, std::string_view title,
                              std::span<const StructureHeader> headers,
                              const StructureMetrics& metrics, double y) {
  const brem_ui::Colors& c = theme.colors;
  const GridPalette palette = grid_palette(theme);
  text.draw_text(scene, title, c.ink_muted, transform.pre_translate(rect.x0, y), kSectionTitleSize);
  // With y at 100, a title line of 18 and a header row of 28, the header spans 118 to 146. The
  // rule takes 145 to 146, and 146 is returned for the first body row.
  const double top = y + metrics.section_title_line;
  const double bottom = top + metrics.header_row;
  // The fill comes before the headings, which would otherwise be covered.
  scene.fill(FillRule::NonZero, transform, palette.header_fill,
             Rect{rect.x0, top, rect.x1, bottom});
  for (const StructureHeader& h : headers) {
    const double th = text.measure(h.text, kHeaderSize).height;
    text.draw_text(scene, h.text, c.ink,
                   transform.pre_translate(rect.x0 + h.x + 6, top + (metrics.header_row - th) / 2),
                   kHeaderSize);
  }
  // Inside the header row, so the line covers whole pixels at its edge.
  scene.fill(FillRule::NonZero, transform, palette.rule,
             Rect{rect.x0, bottom - 1, rect.x1, bottom});
  return bottom;
}

void draw_structure(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                    const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                    const Rect& rect, const TableInfo& table) {
  const brem_ui::Colors& c = theme.colors;
  const GridPalette palette = grid_palette(theme);
  const StructureMetrics m = measure_structure_metrics(text);
  const double x0 = rect.x0;
  const double row = m.body_row;
  auto cell = [&](brem_ui::Color color, std::string_view s, double offset, double y) {
    draw_structure_cell(scene, transform, text, color, s, row, x0 + offset, y);
  };
  // Must be called before the row's cells, since it paints over the full row width.
  auto stripe = [&](double y) {
    scene.fill(FillRule::NonZero, transform, palette.stripe, Rect{x0, y, rect.x1, y + row});
  };

  // A long table name is cut at the view's edge rather than run past it.
  text.draw_text(scene, title_text(table), c.ink, transform.pre_translate(x0 + 4, rect.y0),
                 kTitleSize, std::max(rect.width() - 4, 0.0));
  double y = rect.y0 + m.title_line;

  y = draw_structure_section(scene, transform, text, theme, rect, "COLUMNS", kColumnHeaders, m, y);
  for (size_t i = 0; i < table.columns.size(); ++i, y += row) {
    const ColumnInfo& col = table.columns[i];
    // Rows count from 0, so the first one under the header stays plain and the second is striped.
    if (i % 2 == 1) stripe(y);
    const double type_x = kColumnHeaders[1].x;
    const double side = theme.glyph_badge_size;
    // The badge lies to the left of the type text, at 200 - 22 = 178 from the view's edge, and is
    // centred in the row like the text.
    draw_glyph_badge(scene, transform, text, theme,
                     {x0 + type_x - kBadgeOffset, y + (row - side) / 2},
                     kind_color(theme, col.kind), col.kind.glyph());
    cell(c.ink, col.name, kColumnHeaders[0].x, y);
    cell(c.ink_muted, col.data_type, type_x, y);
    if (col.not_null) {
      cell(c.error, "NOT NULL", kColumnHeaders[2].x, y);
    } else {
      cell(c.ink_muted, "nullable", kColumnHeaders[2].x, y);
    }
    if (col.primary_key) cell(c.hue_text, "PK", kColumnHeaders[3].x, y);
    if (col.default_value) cell(c.ink_muted, *col.default_value, kColumnHeaders[4].x, y);
  }
  y += m.section_gap;

  const std::vector<const ColumnInfo*> key = table.primary_key_columns();
  // With neither kind of key the whole section is skipped, its gap included, and the indexes move
  // up.
  if (!key.empty() || !table.foreign_keys.empty()) {
    y = draw_structure_section(scene, transform, text, theme, rect, "KEYS", kKeyHeaders, m, y);
    // One row for each key column, so a key over two columns gives two PRIMARY KEY rows. These are
    // all striped and the foreign keys are all plain, which sets the two groups apart instead of
    // alternating.
    for (const ColumnInfo* col : key) {
      stripe(y);
      cell(c.hue_text, "PRIMARY KEY", kKeyHeaders[0].x, y);
      cell(c.ink, col->name, kKeyHeaders[1].x, y);
      cell(c.ink_muted, kDash, kKeyHeaders[2].x, y);
      y += row;
    }
    for (const ForeignKeyInfo& fk : table.foreign_keys) {
      cell(c.hue_integer, "FOREIGN KEY", kKeyHeaders[0].x, y);
      cell(c.ink, fk.column, kKeyHeaders[1].x, y);
      cell(c.ink_muted, fk.ref_table + "." + fk.ref_column, kKeyHeaders[2].x, y);
      y += row;
    }
    y += m.section_gap;
  }

  // Nothing follows the indexes, so y needs no further update and a table without any can end
  // here.
  if (table.indexes.empty()) return;
  y = draw_structure_section(scene, transform, text, theme, rect, "INDEXES", kIndexHeaders, m, y);
  for (size_t i = 0; i < table.indexes.size(); ++i, y += row) {
    const IndexInfo& index = table.indexes[i];
    if (i % 2 == 1) stripe(y);
    cell(c.ink, index.name, kIndexHeaders[0].x, y);
    if (index.unique) {
      cell(c.info, "UNIQUE", kIndexHeaders[1].x, y);
    } else {
      cell(c.ink_muted, kDash, kIndexHeaders[1].x, y);
    }
    // An index over several columns stays on one row, with its names listed as in "artist_id,
    // title".
    cell(c.ink_muted, joined(index.columns), kIndexHeaders[2].x, y);
  }
}

}  // namespace cobble
