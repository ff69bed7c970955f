// A large catalog built without a server: 2,000 tables of 20 columns in one
// schema "public", every tenth relation a view, for the navigator's figures.
#pragma once

#include <string>

#include "cells/catalog.hpp"

namespace bench_common {

// Builds the catalog once, inside the first call of big_catalog, and hands later calls a reference
// to the same constant object, so only the first call pays for the building.
inline constexpr int kBigCatalogTables = 2000;
inline constexpr int kBigCatalogColumns = 20;

inline const cobble::Catalog& big_catalog() {
  using namespace cobble;
  static const Catalog catalog = [] {
    static const char* const kTypes[] = {"INTEGER",          "TEXT",          "VARCHAR(80)",
                                         "TIMESTAMP",        "NUMERIC(12,2)", "BOOLEAN",
                                         "DOUBLE PRECISION", "JSON"};
    SchemaInfo s{"public", {}};
    for (int t = 0; t < kBigCatalogTables; ++t) {
      TableInfo table;
      // Names alternate in length: table_0_customer_accounts, then table_1_events and
      // table_2_events, then table_3_customer_accounts.
      table.name = "table_" + std::to_string(t) + (t % 3 ? "_events" : "_customer_accounts");
      // Tables 9, 19, 29 and so on become views, 200 of the 2,000; they get no row count below.
      table.kind = t % 10 == 9 ? RelationKind::View : RelationKind::Table;
      if (table.kind == RelationKind::Table) table.row_count = t * 97;
      for (int c = 0; c < kBigCatalogColumns; ++c) {
        ColumnInfo col;
        col.name = c == 0 ? "id" : "column_" + std::to_string(c);
        // The 8 must match the length of kTypes: column 7 is JSON and column 8 starts again at
        // INTEGER.
        col.data_type = kTypes[c % 8];
        col.kind = ColumnKind::from_declared_type(col.data_type);
        col.primary_key = c == 0;
        col.not_null = c % 2 == 0;
        table.columns.push_back(std::move(col));
      }
      s.tables.push_back(std::move(table));
    }
    return Catalog{std::move(s)};
  }();
  return catalog;
}

}  // namespace bench_common
