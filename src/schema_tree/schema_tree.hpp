// The schema navigator: the list of the active connection's schemas, the
// tables and views of each expanded schema and the columns of each expanded
// table, under a "SCHEMA" band.
//
// SchemaTree owns only view state: which schemas and tables are expanded,
// which table it highlights, its scroll offset, its rectangle and the last
// pointer position. The catalog is read from the caller each time the tree is
// drawn, and the rows are rebuilt from it then; hit tests between two draws
// use the rows and heights of the last draw. Window thread only. Nothing here
// fails: names the catalog no longer holds leave harmless entries in the sets,
// and a lookup that finds nothing paints a quieter row.
//
// Sections: rows and hits; SchemaTree; choosing a table; accessibility nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brem_ui/core/access.hpp"
#include "brem_ui/render/geometry.hpp"
#include "brem_ui/render/scene.hpp"
#include "brem_ui/render/text_renderer.hpp"
#include "brem_ui/render/theme.hpp"
#include "cells/catalog.hpp"

namespace cobble {

class Session;

// (schema name, table name).
using TablePair = std::pair<std::string, std::string>;

// --- rows and hits ---

// One row of the navigator, in display order.
struct TreeRow {
  struct Schema {
    std::string name;
    bool operator==(const Schema&) const = default;
  };
  struct Table {
    std::string schema;
    std::string table;
    bool operator==(const Table&) const = default;
  };
  struct Column {
    std::string schema;
    std::string table;
    // The name; "  PK" for a key column, else " ·" for a NOT NULL one; then
    // two spaces and the declared type as the catalog holds it.
    std::string text;
    std::string_view glyph;  // the column kind's glyph (static text)
    bool operator==(const Column&) const = default;
  };
  std::variant<Schema, Table, Column> v;
  bool operator==(const TreeRow&) const = default;
};

// What a press on the navigator means. No hit is its own answer.
struct TreeHit {
  // A schema row: its expansion flips.
  struct ToggleSchema {
    std::string schema;
    bool operator==(const ToggleSchema&) const = default;
  };
  // A table or view row, left of its name: its columns are shown or hidden.
  struct ToggleTable {
    std::string schema;
    std::string table;
    bool operator==(const ToggleTable&) const = default;
  };
  // A table or view row right of its toggle area, or a column row (its table
  // is meant): the table is chosen.
  struct Select {
    std::string schema;
    std::string table;
    bool operator==(const Select&) const = default;
  };
  std::variant<ToggleSchema, ToggleTable, Select> v;
  bool operator==(const TreeHit&) const = default;
};

// --- SchemaTree ---

// A default-built tree is the state at start.
struct SchemaTree {
  // A press on a table row with x < left + kToggleWidth toggles the table;
  // further right it selects. The value is the double just above 30.8, so
  // that with the left edge at 0 a press at x = 30.8 still toggles.
  static constexpr double kToggleWidth = 30.800000000000004;

  std::vector<TreeRow> rows;          // as built by the last draw
  std::optional<TablePair> selected;  // the highlighted table; set only by select()
  // "main" is the one schema of every SQLite catalog, so a SQLite database
  // shows its tables without a click. Neither set is ever pruned: the entries
  // carry over to other connections and catalogs.
  std::set<std::string> expanded_schemas{"main"};
  std::set<TablePair> expanded_tables;
  brem_ui::Rect rect;         // written by the layout
  brem_ui::Point pointer;     // written on every pointer move
  size_t scroll = 0;          // index into `rows` of the first drawn row
  double row_height = 24;     // re-measured by every draw
  double header_height = 26;  // the "SCHEMA" band; re-measured by every draw

  // Replaces the highlighted table. The caller selects the same table in the
  // Session first (choose_table below does both).
  void select(std::optional<TablePair> table);
  // Never removes: an operation that focuses a schema only adds to what the
  // user expanded.
  void expand(const std::string& schema);
  void toggle_schema(const std::string& schema);
  void toggle_table(const TablePair& table);

  // How many whole rows fit below the header.
  size_t visible_rows() const;
  // Moves `scroll` by `by` rows, clamped so the last page stays full. A
  // collapse may have left `scroll` past the end; the next call clamps it.
  void scroll_by(int64_t by);
  // What a press at `point` means, from the rows and heights of the last draw.
  // A press in the strip below the last whole row hits the row after it when
  // the list has one.
  std::optional<TreeHit> hit_test(brem_ui::Point point) const;
  // Where rows[index] was last drawn, across the whole width of `rect`; none
  // for a row scrolled out of view or past the end of the list.
  std::optional<brem_ui::Rect> row_rect(size_t index) const;

  // Re-measures the heights, paints the header, rebuilds `rows` from
  // `catalog` and paints the rows that fit, all inside `rect`.
  void draw(brem_ui::Scene& scene, const brem_ui::Affine& transform,
            const brem_ui::TextRenderer& text, const brem_ui::Theme& theme, const Catalog& catalog);
  // Rebuilds `rows` alone (draw does this too). `scroll` is left as it is.
  void rebuild_rows(const Catalog& catalog);

  // The top edge at which a one-line `text` at `size` px sits centred in a
  // row whose top is `row_top`.
  double text_y(const brem_ui::TextRenderer& text_renderer, std::string_view text, double size,
                double row_top) const;
};

// --- choosing a table ---

// What a press or a semantic action that chooses a table does to the model:
// the Session selects the table (page offset 0, and the Data page is asked
// for), then the navigator highlights it. Closing a narrow window's navigator
// and laying out again are the caller's.
void choose_table(Session& session, SchemaTree& tree, TablePair table);

// --- accessibility nodes ---

// The "db.schema:" prefix of a schema node's semantic id, and "db.table:" of a
// table's, whose argument is the schema name, one NUL and the table name.
inline constexpr std::string_view kSchemaIdPrefix = "db.schema:";
inline constexpr std::string_view kTableIdPrefix = "db.table:";

std::string schema_semantic_id(std::string_view schema);
std::string table_semantic_id(std::string_view schema, std::string_view table);

// One tree item per catalog schema, in catalog order, each always expanded
// and holding the nodes of all its tables and views, whatever the navigator
// shows. A node's widget id is its semantic id.
std::vector<brem_ui::AccessNode> schema_nodes(const Session& session);
// One tree item per table or view of `schema`; selected exactly when it is
// `session_selection` (the Session's selected table, not the navigator's).
std::vector<brem_ui::AccessNode> schema_table_nodes(
    const SchemaInfo& schema, const std::optional<TablePair>& session_selection);

}  // namespace cobble
