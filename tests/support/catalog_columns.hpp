// Expected catalog columns, written the way the catalog tests compare them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "cells/catalog.hpp"

namespace test_support {

// A column whose kind follows from its declared type, as every engine derives it.
inline cobble::ColumnInfo column(std::string name, std::string type, bool not_null, bool pk,
                                 std::optional<std::string> default_value = std::nullopt) {
  cobble::ColumnInfo c;
  c.name = std::move(name);
  c.kind = cobble::ColumnKind::from_declared_type(type);
  c.data_type = std::move(type);
  c.default_value = std::move(default_value);
  c.not_null = not_null;
  c.primary_key = pk;
  return c;
}

}  // namespace test_support
