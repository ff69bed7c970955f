/*
 * Both lookups walk the catalog in its own order and stop at the first match; one answers a
 * pointer into the catalog, valid only until that catalog changes, the other copies of the names.
 */
#include "session/catalog_lookup.hpp"

namespace cobble {

const TableInfo* find_table(const Catalog& catalog, std::string_view schema,
                            std::string_view table) {
  for (const SchemaInfo& s : catalog) {
    if (s.name != schema) continue;
    for (const TableInfo& t : s.tables) {
      if (t.name == table) return &t;
    }
    return nullptr;
  }
  return nullptr;
}

std::optional<std::pair<std::string, std::string>> find_table_by_name(const Catalog& catalog,
                                                                      std::string_view name) {
  for (const SchemaInfo& s : catalog) {
    for (const TableInfo& t : s.tables) {
      if (t.name == name) return std::pair{s.name, t.name};
    }
  }
  return std::nullopt;
}

}  // namespace cobble
