#include "engine_pg/pg_values.hpp"

#include <bit>

#include "brem/utf8.hpp"
#include "engine_pg/pg_binary.hpp"
#include "engine_pg/pg_decode.hpp"
#include "engine_pg/pg_json.hpp"
#include "engine_pg/pg_text_forms.hpp"

namespace cobble {
namespace {

brem::Unexpected<std::string> fail(std::string_view what) {
  return brem::unexpected(std::string(what));
}

brem::Expected<CellValue, std::string> text_cell(brem::Expected<std::string, std::string> r) {
  if (!r) return brem::unexpected(std::move(r).error());
  return CellValue::text(std::move(*r));
}

}  // namespace

brem::Expected<CellValue, std::string> pg_value_to_cell(const PgColumn& column,
                                                        std::optional<std::string_view> raw) {
  if (column.kind == PgValueKind::Placeholder) {
    // Nothing is read, so a NULL shows the placeholder too.
    return CellValue{CellValue::Text{"<" + column.type.name + ": binary value>"}};
  }
  if (!raw) return CellValue::null();
  const std::string_view v = *raw;
  switch (column.kind) {
    case PgValueKind::Array: {
      auto a = PgArray::from_sql(column.type, v);
      if (!a) return brem::unexpected(std::move(a).error());
      return CellValue::text(std::move(a->text));
    }
    case PgValueKind::Bool:
      if (v.size() != 1) return fail("invalid bool length");
      return CellValue::text(v[0] != 0 ? "true" : "false");
    case PgValueKind::Int2:
      if (v.size() != 2) return fail("invalid int2 length");
      return CellValue::integer(read_be_i16(v, 0));
    case PgValueKind::Int4:
      if (v.size() != 4) return fail("invalid int4 length");
      return CellValue::integer(read_be_i32(v, 0));
    case PgValueKind::Int8:
      if (v.size() != 8) return fail("invalid int8 length");
      return CellValue::integer(read_be_i64(v, 0));
    case PgValueKind::Float4:
      if (v.size() != 4) return fail("invalid float4 length");
      return CellValue::real(static_cast<double>(std::bit_cast<float>(read_be_u32(v, 0))));
    case PgValueKind::Float8:
      if (v.size() != 8) return fail("invalid float8 length");
      return CellValue::real(std::bit_cast<double>(read_be_u64(v, 0)));
    case PgValueKind::Numeric: {
      auto n = PgNumeric::from_sql(column.type, v);
      if (!n) return brem::unexpected(std::move(n).error());
      return CellValue::text(std::move(n->text));
    }
    case PgValueKind::Text:
      if (!brem::utf8::valid(v)) return fail("invalid UTF-8 in text value");
      // Only the part the cell keeps is copied; one byte more tells the cut apart.
      return CellValue::text(std::string(v.substr(0, kMaxCellTextBytes + 1)));
    case PgValueKind::Bytea:
      return CellValue::bytes(v.size());
    case PgValueKind::Uuid:
      return text_cell(pg_uuid_text(v));
    case PgValueKind::Json:
      return text_cell(pg_json_text(v));
    case PgValueKind::Jsonb:
      return text_cell(pg_jsonb_text(v));
    case PgValueKind::Date:
      return text_cell(pg_date_text(v));
    case PgValueKind::Time:
      return text_cell(pg_time_text(v));
    case PgValueKind::Timestamp:
      return text_cell(pg_timestamp_text(v));
    case PgValueKind::Timestamptz:
      return text_cell(pg_timestamptz_text(v));
    case PgValueKind::Placeholder:
      break;
  }
  return fail("unreachable value kind");
}

brem::Expected<Row, std::string> pg_row_to_cells(const PGresult* result, int row,
                                                 std::span<const PgColumn> columns) {
  const int nfields = PQnfields(result);
  Row cells;
  cells.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i);
    if (col >= nfields) return fail("PostgreSQL returned a row with a missing column");
    std::optional<std::string_view> raw;
    if (!PQgetisnull(result, row, col)) {
      raw = std::string_view(PQgetvalue(result, row, col),
                             static_cast<size_t>(PQgetlength(result, row, col)));
    }
    auto cell = pg_value_to_cell(columns[i], raw);
    if (!cell) return brem::unexpected("error deserializing column " + std::to_string(i));
    cells.push_back(std::move(*cell));
  }
  return cells;
}

}  // namespace cobble
