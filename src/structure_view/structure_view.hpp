// The structure view: the selected table's columns, keys and indexes as three
// small tables under a title line, painted each frame from one TableInfo of
// the catalog. It keeps no state of its own, so this module holds only
// functions over what it is given. It neither clips nor scrolls: every row is
// drawn, and rows beyond the rectangle's bottom run past it. Window thread only.
#pragma once

#include <span>
#include <string_view>

#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/catalog.hpp"

namespace cobble {

// Row heights, measured on every paint from the height of "Ag".
struct StructureMetrics {
  double title_line = 30;          // max(h16 + 10, 30)
  double section_title_line = 18;  // max(h11 + 4, 18)
  double header_row = 28;          // max(h11.5 + 12, 28)
  double body_row = 26;            // max(h12.5 + 10, 26)
  double section_gap = 18;
};

// A column of a section: its header text and its offset from the left edge.
struct StructureHeader {
  std::string_view text;
  double x = 0;
};

// The height of "Ag" at `size` px.
double measure_line_height(const brem_ui::TextRenderer& text, double size);
StructureMetrics measure_structure_metrics(const brem_ui::TextRenderer& text);

// Paints `table` into `rect`: the title, the COLUMNS section, then KEYS when
// the table has a primary key or foreign keys, then INDEXES when it has any.
void draw_structure(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                    const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                    const brem_ui::Rect& rect, const TableInfo& table);

// One section's title at `y` and its header row below it, across the
// rectangle's width; answers the y where its body rows start.
double draw_structure_section(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                              const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                              const brem_ui::Rect& rect, std::string_view title,
                              std::span<const StructureHeader> headers,
                              const StructureMetrics& metrics, double y);

// One cell text at 12.5 px, 6 px right of `x`, centred in a row of
// `row_height` whose top is `y`; no width limit.
void draw_structure_cell(brem_ui::Scene& scene, const brem_ui::Affine& transform,
                         const brem_ui::TextRenderer& text, brem_ui::Color color,
                         std::string_view cell, double row_height, double x, double y);

}  // namespace cobble
