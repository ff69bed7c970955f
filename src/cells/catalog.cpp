/*
 * Implements the catalog's helpers: copy-on-write sharing, trimming of spare capacity, and sorting
 * declared column types into kinds.
 */
#include "cells/catalog.hpp"

#include "brem/utf8.hpp"

namespace cobble {

// Adding, removing or trimming columns afterwards can leave these pointers dangling.
std::vector<const ColumnInfo*> TableInfo::primary_key_columns() const {
  std::vector<const ColumnInfo*> out;
  for (const ColumnInfo& c : columns)
    if (c.primary_key) out.push_back(&c);
  return out;
}

// Each list is trimmed before the loop over it, because shrinking may move its elements and
// invalidate the loop's references.
void shrink_to_fit(Catalog& catalog) {
  catalog.shrink_to_fit();
  for (SchemaInfo& s : catalog) {
    s.tables.shrink_to_fit();
    for (TableInfo& t : s.tables) {
      t.columns.shrink_to_fit();
      t.foreign_keys.shrink_to_fit();
      t.indexes.shrink_to_fit();
    }
  }
}

// An empty catalog is stored as a null pointer, which schemas() reads as none().
SharedCatalog::SharedCatalog(Catalog schemas)
    : data_(schemas.empty() ? nullptr : std::make_shared<Catalog>(std::move(schemas))) {}

Catalog& SharedCatalog::edit() {
  // Only this holder can hand out further copies, so a count of one cannot
  // grow behind its back.
  if (!data_) {
    data_ = std::make_shared<Catalog>();
  } else if (data_.use_count() > 1) {
    // Other holders keep the old list, and so do references taken from this holder before the
    // call.
    data_ = std::make_shared<Catalog>(*data_);
  }
  return *data_;
}

const Catalog& SharedCatalog::none() {
  static const Catalog none;
  return none;
}

std::string_view to_string(RelationKind kind) {
  return kind == RelationKind::View ? "View" : "Table";
}

// The first match wins, so the order of the tests matters. "decimal(10,2)" is upper-cased, matches
// nothing before DECIMAL and becomes Numeric; an empty type becomes Blob.
ColumnKind ColumnKind::from_declared_type(std::string_view declared_type) {
  const std::string t = brem::utf8::ascii_upper(declared_type);
  auto has = [&](std::string_view needle) { return t.find(needle) != std::string::npos; };
  if (has("INT")) return ColumnKind::Integer;
  if (has("BOOL")) return ColumnKind::Bool;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnKind::Text;
  if (has("BLOB") || t.empty()) return ColumnKind::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Real;
  if (has("DATE") || has("TIME")) return ColumnKind::Temporal;
  if (has("NUMERIC") || has("DECIMAL") || has("MONEY")) return ColumnKind::Numeric;
  return ColumnKind::Other;
}

std::string_view ColumnKind::glyph() const {
  switch (value) {
    case ColumnKind::Integer:
      return "#";
    case ColumnKind::Real:
      return "~";
    case ColumnKind::Text:
      return "T";
    case ColumnKind::Blob:
      return "B";
    case ColumnKind::Bool:
      return "?";
    case ColumnKind::Temporal:
      return "@";
    case ColumnKind::Numeric:
      return "$";
    case ColumnKind::Other:
      break;
  }
  return "\xE2\x80\xA2";
}

}  // namespace cobble
