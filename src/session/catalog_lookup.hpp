// Finding a relation in a catalog by name. Names compare exactly, case-sensitively.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cells/catalog.hpp"

namespace cobble {

// The first schema named `schema`, then its first relation named `table`.
// Later schemas of the same name are not searched. Null when either is missing.
const TableInfo* find_table(const Catalog& catalog, std::string_view schema,
                            std::string_view table);

// (schema, relation) of the first relation, table or view, named `name`, in catalog order.
std::optional<std::pair<std::string, std::string>> find_table_by_name(const Catalog& catalog,
                                                                      std::string_view name);

}  // namespace cobble
