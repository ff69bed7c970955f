// Sections: state changes; rows; hit test; painting; choosing; accessibility.
#include "schema_tree/schema_tree.hpp"

#include <algorithm>
#include <cmath>

#include "palette/glyph_badge.hpp"
#include "palette/palette.hpp"
#include "session/catalog_lookup.hpp"
#include "session/session.hpp"

namespace cobble {
namespace {

using brem_ui::Affine;
using brem_ui::FillRule;
using brem_ui::Rect;
using brem_ui::RoundedRect;

constexpr std::string_view kExpanded = "\xE2\x96\xBE";    // ▾
constexpr std::string_view kCollapsed = "\xE2\x96\xB8";   // ▸
constexpr std::string_view kViewGlyph = "\xE2\x97\xAB";   // ◫
constexpr std::string_view kTableGlyph = "\xE2\x96\xA6";  // ▦
constexpr std::string_view kHeader = "SCHEMA";

// draw derives the row height from this size, so a larger value makes every row taller.
constexpr double kNameSize = 12.5;
constexpr double kSchemaTriangleSize = 11;
constexpr double kCountSize = 11;
constexpr double kTableTriangleSize = 10;
constexpr double kKindGlyphSize = 12;
constexpr double kRowCountSize = 10.5;
constexpr double kColumnTextSize = 11.5;
constexpr double kHeaderSize = 10;

// Null when the catalog has no schema of that name; draw then leaves out the table count and gives
// the name the full width.
const SchemaInfo* find_schema(const Catalog& catalog, std::string_view name) {
  for (const SchemaInfo& s : catalog)
    if (s.name == name) return &s;
  return nullptr;
}

// The text up to the first white space, after any leading white space.
std::string_view first_word(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_first_of(kSpace, start);
  return text.substr(start, end == std::string_view::npos ? text.npos : end - start);
}

// Row `n` of `rows` as a `Kind`, kept as it is when it already is one (its
// strings are then overwritten in place); `n` moves on by one.
template <class Kind>
Kind& reuse_row(std::vector<TreeRow>& rows, size_t& n) {
  // Growing the vector can move its rows, so a reference returned by an earlier call must not be
  // used after the next one. rebuild_rows finishes each row before asking for another.
  if (n == rows.size()) rows.emplace_back();
  TreeRow& row = rows[n++];
  // The row comes back with its old contents, so the caller has to write every field it relies on.
  if (Kind* same = std::get_if<Kind>(&row.v)) return *same;
  return row.v.emplace<Kind>();
}

// The text of a column's row, written over `text`.
void write_column_text(const ColumnInfo& column, std::string& text) {
  // A primary key "id" of type "integer" becomes "id  PK  integer"; a key never also gets the
  // not-null dot. draw reads the first word back to look up the badge colour, so the name has to
  // stay in front.
  text.assign(column.name);
  if (column.primary_key) {
    text += "  PK";
  } else if (column.not_null) {
    text += " \xC2\xB7";  // " ·"
  }
  text += "  ";
  text += column.data_type;
}

}  // namespace

// --- state changes ---

void SchemaTree::select(std::optional<TablePair> table) {
  selected = std::move(table);
}

void SchemaTree::expand(const std::string& schema) {
  expanded_schemas.insert(schema);
}

void SchemaTree::toggle_schema(const std::string& schema) {
  // erase returns how many entries it removed: 0 means the schema was collapsed, so it is opened
  // instead.
  if (expanded_schemas.erase(schema) == 0) expanded_schemas.insert(schema);
}

// Collapsing a schema leaves this set alone, so its open tables are open again when the schema is
// expanded once more.
void SchemaTree::toggle_table(const TablePair& table) {
  if (expanded_tables.erase(table) == 0) expanded_tables.insert(table);
}

size_t SchemaTree::visible_rows() const {
  // Whole rows only: with a height of 300, a header of 26 and rows of 24, 274 / 24 is 11.4 and the
  // answer is 11.
  const double fit = std::floor((rect.y1 - rect.y0 - header_height) / row_height);
  // Also answers 0 for a NaN from a zero row height over a zero span.
  if (!(fit > 0)) return 0;
  // A zero row height over a positive span gives infinity, and converting a double beyond the
  // range of size_t is undefined, hence the cap.
  return static_cast<size_t>(std::min(fit, 1e15));
}

void SchemaTree::scroll_by(int64_t by) {
  const size_t visible = visible_rows();
  // The furthest scroll that still fills the view: 100 rows with 11 visible give 89. A list that
  // fits gives 0, and the test keeps the unsigned subtraction from wrapping.
  const size_t last = rows.size() > visible ? rows.size() - visible : 0;
  size_t next = scroll;
  if (by < 0) {
    // -(by + 1) + 1 is |by| without overflowing at the most negative value.
    const size_t back = static_cast<size_t>(-(by + 1)) + 1;
    next = next > back ? next - back : 0;
  } else {
    const size_t ahead = static_cast<size_t>(by);
    // The remaining distance is compared instead of computing next + ahead first, which could
    // overflow. With last 89, next 85 and ahead 10, the 4 rows left are fewer than 10, so the
    // result is 89. The test next >= last must come first, or last - next would wrap.
    next = next >= last || last - next <= ahead ? last : next + ahead;
  }
  // Matters when scrolling back in a list that has shrunk: from 200 back by 3 is 197, still past a
  // last of 89.
  scroll = std::min(next, last);
}

// --- rows ---

void SchemaTree::rebuild_rows(const Catalog& catalog) {
  // Rows are rebuilt on every draw, so each one is written over the row of
  // the last build at its place: its strings keep their storage, and a frame
  // with thousands of rows listed allocates nothing once it has been drawn.
  size_t n = 0;
  TablePair key;  // reused for the lookups in expanded_tables
  for (const SchemaInfo& schema : catalog) {
    reuse_row<TreeRow::Schema>(rows, n).name.assign(schema.name);
    // A collapsed schema contributes only its own row; its tables are not visited.
    if (!expanded_schemas.contains(schema.name)) continue;
    key.first.assign(schema.name);
    for (const TableInfo& table : schema.tables) {
      TreeRow::Table& t = reuse_row<TreeRow::Table>(rows, n);
      t.schema.assign(schema.name);
      t.table.assign(table.name);
      // With no table open anywhere, neither the key nor the lookup is needed.
      if (expanded_tables.empty()) continue;
      key.second.assign(table.name);
      if (!expanded_tables.contains(key)) continue;
      for (const ColumnInfo& column : table.columns) {
        TreeRow::Column& c = reuse_row<TreeRow::Column>(rows, n);
        c.schema.assign(schema.name);
        c.table.assign(table.name);
        write_column_text(column, c.text);
        c.glyph = column.kind.glyph();
      }
    }
  }
  // Drops what a longer earlier build left behind; scroll_by and hit_test take the list's length
  // from rows.size().
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(n), rows.end());
}

// --- hit test ---

std::optional<TreeHit> SchemaTree::hit_test(brem_ui::Point point) const {
  if (!rect.contains(point)) return std::nullopt;
  const double top = rect.y0 + header_height;
  if (point.y < top) return std::nullopt;
  // Besides rejecting a scroll past the end, this keeps rows.size() - scroll below from wrapping.
  if (scroll >= rows.size()) return std::nullopt;
  // Uses the heights and rows left by the last draw, so a click is matched to what was painted.
  // With top at 26 and rows of 24, y = 80 gives floor(54 / 24) = 2, the third row shown.
  const double offset = std::floor((point.y - top) / row_height);
  // Only the list's length bounds the index, not the rows drawn: the strip
  // below the last whole row hits the next row of the list.
  if (!(offset < static_cast<double>(rows.size() - scroll))) return std::nullopt;
  const TreeRow& row = rows[scroll + static_cast<size_t>(offset)];
  if (const auto* s = std::get_if<TreeRow::Schema>(&row.v)) {
    return TreeHit{TreeHit::ToggleSchema{s->name}};
  }
  if (const auto* t = std::get_if<TreeRow::Table>(&row.v)) {
    // Only the strip at the left edge opens or closes the table; the rest of the row selects it.
    if (point.x < rect.x0 + kToggleWidth) return TreeHit{TreeHit::ToggleTable{t->schema, t->table}};
    return TreeHit{TreeHit::Select{t->schema, t->table}};
  }
  // The one kind left, and a click on a column selects the table it belongs to.
  const auto& c = std::get<TreeRow::Column>(row.v);
  return TreeHit{TreeHit::Select{c.schema, c.table}};
}

std::optional<brem_ui::Rect> SchemaTree::row_rect(size_t index) const {
  // index < scroll is tested before the subtraction, which would wrap otherwise. Unlike hit_test,
  // this answers only for whole rows in view, not for the partial strip below them.
  if (index >= rows.size() || index < scroll || index - scroll >= visible_rows()) {
    return std::nullopt;
  }
  const double top = rect.y0 + header_height + static_cast<double>(index - scroll) * row_height;
  return brem_ui::Rect{rect.x0, top, rect.x1, top + row_height};
}

// --- painting ---

double SchemaTree::text_y(const brem_ui::TextRenderer& text_renderer, std::string_view text,
                          double size, double row_top) const {
  return row_top + (row_height - text_renderer.measure(text, size).height) / 2;
}

void SchemaTree::draw(brem_ui::Scene& scene, const Affine& transform,
                      const brem_ui::TextRenderer& text, const brem_ui::Theme& theme,
                      const Catalog& catalog) {
  // Both heights are set before anything is placed, since visible_rows, text_y, row_rect and
  // hit_test depend on them. Text 15 high gives the minimum of 24; text 18 high gives 26.
  row_height = std::max(text.measure("Ag", kNameSize).height + 8, 24.0);
  header_height = std::max(text.measure("Ag", kHeaderSize).height + 12, 26.0);

  const brem_ui::Colors& c = theme.colors;
  const GridPalette palette = grid_palette(theme);
  const double left = rect.x0;
  const double right = rect.x1;
  const double width = right - left;

  const double header_top =
      rect.y0 + (header_height - text.measure(kHeader, kHeaderSize).height) / 2;
  text.draw_text(scene, kHeader, c.ink_muted, transform.pre_translate(left + 14, header_top),
                 kHeaderSize);

  // Must run before the rows are read. They hold only names, text and glyphs, so counts, kinds and
  // colours are looked up in the same catalog below.
  rebuild_rows(catalog);

  // Draws `s` at `size` with its left edge at `x`, centred in the row.
  auto put = [&](std::string_view s, brem_ui::Color color, double size, double x, double top) {
    text.draw_text(scene, s, color, transform.pre_translate(x, text_y(text, s, size, top)), size);
  };
  auto row_shape = [&](double top) {
    // min and max keep the rectangle from turning inside out when the tree is narrower than the
    // two insets of 4: with left 0 and right 6 it spans 2 to 4.
    const Rect r{std::min(left + 4, right - 4), top, std::max(left + 4, right - 4),
                 top + row_height};
    return RoundedRect{r, std::min(std::min(r.width(), r.height()) / 2, 5.0)};
  };
  auto hovered = [&](double top) {
    // The right and bottom edges are excluded, so a pointer on the border between two rows
    // highlights only the lower one.
    return pointer.x >= left + 4 && pointer.x < right - 4 && pointer.y >= top &&
           pointer.y < top + row_height;
  };

  // The scroll may lie past the end after rows were collapsed; clamping it keeps the subtraction
  // below from wrapping, and no row is drawn.
  const size_t first = std::min(scroll, rows.size());
  const size_t count = std::min(visible_rows(), rows.size() - first);
  for (size_t i = 0; i < count; ++i) {
    const TreeRow& row = rows[first + i];
    const double top = rect.y0 + header_height + static_cast<double>(i) * row_height;

    if (const auto* s = std::get_if<TreeRow::Schema>(&row.v)) {
      put(expanded_schemas.contains(s->name) ? kExpanded : kCollapsed, c.ink_muted,
          kSchemaTriangleSize, left + 8, top);
      const SchemaInfo* info = find_schema(catalog, s->name);
      const std::string n = info ? std::to_string(info->tables.size()) : std::string();
      // Laid out from the right: the count ends 12 before the edge and the name must stop 8 before
      // the count.
      const double count_x = right - 12 - (info ? text.measure(n, kCountSize).width : 0.0);
      const double name_right = info ? count_x - 8 : right - 12;
      // A schema name is drawn whole, but one longer than its room is cut at
      // the count instead of running over it.
      const bool overflows = text.measure(s->name, kNameSize).width > name_right - (left + 24);
      if (overflows) {
        // The layer clips the name to its room; max keeps the clip's width from going negative.
        // Each push needs the pop below, under the same condition.
        scene.push_layer(brem_ui::BlendMode::Normal, 1.0f, transform,
                         Rect{left + 24, top, std::max(name_right, left + 24), top + row_height});
      }
      put(s->name, c.ink, kNameSize, left + 24, top);
      if (overflows) scene.pop_layer();
      if (info) put(n, c.ink_muted, kCountSize, count_x, top);
      continue;
    }

    if (const auto* t = std::get_if<TreeRow::Table>(&row.v)) {
      const bool is_selected =
          selected && selected->first == t->schema && selected->second == t->table;
      // Selection wins over hover, so a selected row keeps its look under the pointer.
      if (is_selected) {
        scene.fill(FillRule::NonZero, transform, palette.accent_wash, row_shape(top));
      } else if (hovered(top)) {
        scene.fill(FillRule::NonZero, transform, palette.hover, row_shape(top));
      }
      const bool open = expanded_tables.contains({t->schema, t->table});
      put(open ? kExpanded : kCollapsed, c.ink_muted, kTableTriangleSize, left + 18, top);
      // Null when the catalog lacks the table; the row then shows the table glyph and no row
      // count.
      const TableInfo* info = find_table(catalog, t->schema, t->table);
      const bool is_view = info && info->kind == RelationKind::View;
      put(is_view ? kViewGlyph : kTableGlyph, is_view ? c.hue_integer : c.accent, kKindGlyphSize,
          left + 32, top);
      // The name starts 50 from the left and leaves 44 on the right for the row count: a width of
      // 240 gives it 146, and it never gets less than 24.
      put(text.elide_to_width(t->table, kNameSize, std::max(width - 94, 24.0)), c.ink, kNameSize,
          left + 50, top);
      if (info && info->row_count) {
        const std::string n = std::to_string(*info->row_count);
        put(n, c.ink_muted, kRowCountSize, right - 14 - text.measure(n, kRowCountSize).width, top);
      }
      continue;
    }

    const auto& col = std::get<TreeRow::Column>(row.v);
    if (hovered(top)) scene.fill(FillRule::NonZero, transform, palette.hover, row_shape(top));
    // Stays muted when the table or a matching column is not found.
    brem_ui::Color badge = c.ink_muted;
    if (const TableInfo* info = find_table(catalog, col.schema, col.table)) {
      const std::string_view name = first_word(col.text);
      for (const ColumnInfo& ci : info->columns) {
        if (ci.name == name) {
          badge = kind_color(theme, ci.kind);
          break;
        }
      }
    }
    draw_glyph_badge(scene, transform, text, theme,
                     {left + 34, top + (row_height - theme.glyph_badge_size) / 2}, badge,
                     col.glyph);
    put(text.elide_to_width(col.text, kColumnTextSize, std::max(width - 68, 24.0)), c.ink_muted,
        kColumnTextSize, left + 58, top);
  }
}

// --- choosing ---

void choose_table(Session& session, SchemaTree& tree, TablePair table) {
  // The session reads the names before the move below empties them. Both selections are set here:
  // draw highlights the tree's, the accessibility nodes report the session's.
  session.select_table(table.first, table.second);
  tree.select(std::move(table));
}

// --- accessibility ---

std::string schema_semantic_id(std::string_view schema) {
  std::string id(kSchemaIdPrefix);
  id += schema;
  return id;
}

std::string table_semantic_id(std::string_view schema, std::string_view table) {
  std::string id(kTableIdPrefix);
  id += schema;
  // The zero character keeps "ab" + "c" apart from "a" + "bc". It has to be appended as a char,
  // because a "\0" literal would add nothing, and the id must be handled by length, not as a C
  // string.
  id += '\0';
  id += table;
  return id;
}

std::vector<brem_ui::AccessNode> schema_table_nodes(
    const SchemaInfo& schema, const std::optional<TablePair>& session_selection) {
  std::vector<brem_ui::AccessNode> out;
  out.reserve(schema.tables.size());
  for (const TableInfo& table : schema.tables) {
    brem_ui::AccessNode n;
    n.role = brem_ui::Role::TreeItem;
    n.label = table.name;
    n.description = std::string(to_string(table.kind));
    std::string id = table_semantic_id(schema.name, table.name);
    n.id = brem_ui::AccessId{id, id};
    n.focusable = true;
    // Both parts must match, since two schemas may hold tables of the same name.
    n.selected = session_selection && session_selection->first == schema.name &&
                 session_selection->second == table.name;
    out.push_back(std::move(n));
  }
  return out;
}

// Built from the session's catalog, not from the tree's rows, so collapsing and scrolling do not
// change it. The nodes stop at tables; columns get none.
std::vector<brem_ui::AccessNode> schema_nodes(const Session& session) {
  std::vector<brem_ui::AccessNode> out;
  out.reserve(session.catalog.size());
  for (const SchemaInfo& schema : session.catalog) {
    brem_ui::AccessNode n;
    n.role = brem_ui::Role::TreeItem;
    n.label = schema.name;
    std::string id = schema_semantic_id(schema.name);
    n.id = brem_ui::AccessId{id, id};
    n.focusable = true;
    // Assistive technology reaches every table, whatever the screen shows.
    n.expanded = true;
    n.children = schema_table_nodes(schema, session.selected_table);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace cobble
