// Turning the values of a PostgreSQL result row into cells.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <libpq-fe.h>

#include "brem/expected.hpp"
#include "cells/query_result.hpp"
#include "engine_pg/pg_types.hpp"

namespace cobble {

// One result column of a prepared statement.
struct PgColumn {
  std::string name;
  PgType type;
  PgValueKind kind = PgValueKind::Placeholder;

  static PgColumn create(std::string name, PgType type) {
    PgValueKind kind = pg_value_kind(type);
    return PgColumn{std::move(name), std::move(type), kind};
  }
};

// The cell of one binary value (nullopt for NULL), or the decoder's own failure text.
brem::Expected<CellValue, std::string> pg_value_to_cell(const PgColumn& column,
                                                        std::optional<std::string_view> raw);

// One cell per column of `columns`, read from row `row` of `result` (binary
// format). A value that cannot be converted fails the row with
// "error deserializing column N". When `approx_size` is given it receives
// row_approx_size of the row, summed while the cells were built.
brem::Expected<Row, std::string> pg_row_to_cells(const PGresult* result, int row,
                                                 std::span<const PgColumn> columns,
                                                 uint64_t* approx_size = nullptr);

}  // namespace cobble
