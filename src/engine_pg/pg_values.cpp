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

// Cells are built in place in the row: this loop runs for every value of
// every row, and a temporary CellValue per value shows in the fetch time.
void push_text(Row& row, std::string text) {
  if (text.size() > kMaxCellTextBytes) text = truncate_cell_text(std::move(text));
  row.emplace_back().value.emplace<CellValue::Text>(CellValue::Text{std::move(text)});
}

brem::Expected<void, std::string> push_text(Row& row, brem::Expected<std::string, std::string> r) {
  if (!r) return brem::unexpected(std::move(r).error());
  push_text(row, std::move(*r));
  return {};
}

// Most texts are ASCII: one pass the compiler vectorises, before the full check.
bool is_ascii(std::string_view v) {
  unsigned char any = 0;
  for (char c : v) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

template <class T>
void push(Row& row, T v) {
  row.emplace_back().value.emplace<T>(v);
}

// The cell of one value (`data` null for NULL), appended to `row`.
brem::Expected<void, std::string> append_cell(Row& row, const PgColumn& column, const char* data,
                                              size_t size) {
  if (column.kind == PgValueKind::Placeholder) {
    // Nothing is read, so a NULL shows the placeholder too.
    row.emplace_back().value.emplace<CellValue::Text>(
        CellValue::Text{"<" + column.type.name + ": binary value>"});
    return {};
  }
  if (!data) {
    row.emplace_back();
    return {};
  }
  const std::string_view v(data, size);
  switch (column.kind) {
    case PgValueKind::Array: {
      auto a = PgArray::from_sql(column.type, v);
      if (!a) return brem::unexpected(std::move(a).error());
      push_text(row, std::move(a->text));
      return {};
    }
    case PgValueKind::Bool:
      if (size != 1) return fail("invalid bool length");
      push_text(row, std::string(v[0] != 0 ? "true" : "false"));
      return {};
    case PgValueKind::Int2:
      if (size != 2) return fail("invalid int2 length");
      push<int64_t>(row, read_be_i16(v, 0));
      return {};
    case PgValueKind::Int4:
      if (size != 4) return fail("invalid int4 length");
      push<int64_t>(row, read_be_i32(v, 0));
      return {};
    case PgValueKind::Int8:
      if (size != 8) return fail("invalid int8 length");
      push<int64_t>(row, read_be_i64(v, 0));
      return {};
    case PgValueKind::Float4:
      if (size != 4) return fail("invalid float4 length");
      push<double>(row, static_cast<double>(std::bit_cast<float>(read_be_u32(v, 0))));
      return {};
    case PgValueKind::Float8:
      if (size != 8) return fail("invalid float8 length");
      push<double>(row, std::bit_cast<double>(read_be_u64(v, 0)));
      return {};
    case PgValueKind::Numeric: {
      auto n = PgNumeric::from_sql(column.type, v);
      if (!n) return brem::unexpected(std::move(n).error());
      push_text(row, std::move(n->text));
      return {};
    }
    case PgValueKind::Text:
      if (!is_ascii(v) && !brem::utf8::valid(v)) return fail("invalid UTF-8 in text value");
      // Only the part the cell keeps is copied; one byte more tells the cut apart.
      push_text(row, std::string(v.substr(0, kMaxCellTextBytes + 1)));
      return {};
    case PgValueKind::Bytea:
      row.emplace_back().value.emplace<CellValue::Bytes>(CellValue::Bytes{size});
      return {};
    case PgValueKind::Uuid:
      return push_text(row, pg_uuid_text(v));
    case PgValueKind::Json:
      return push_text(row, pg_json_text(v));
    case PgValueKind::Jsonb:
      return push_text(row, pg_jsonb_text(v));
    case PgValueKind::Date:
      return push_text(row, pg_date_text(v));
    case PgValueKind::Time:
      return push_text(row, pg_time_text(v));
    case PgValueKind::Timestamp:
      return push_text(row, pg_timestamp_text(v));
    case PgValueKind::Timestamptz:
      return push_text(row, pg_timestamptz_text(v));
    case PgValueKind::Placeholder:
      break;
  }
  return fail("unreachable value kind");
}

}  // namespace

brem::Expected<CellValue, std::string> pg_value_to_cell(const PgColumn& column,
                                                        std::optional<std::string_view> raw) {
  Row row;
  auto r = append_cell(row, column, raw ? raw->data() : nullptr, raw ? raw->size() : 0);
  if (!r) return brem::unexpected(std::move(r).error());
  return std::move(row.front());
}

brem::Expected<Row, std::string> pg_row_to_cells(const PGresult* result, int row,
                                                 std::span<const PgColumn> columns) {
  const int nfields = PQnfields(result);
  Row cells;
  cells.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i);
    if (col >= nfields) return fail("PostgreSQL returned a row with a missing column");
    const char* data = PQgetisnull(result, row, col) ? nullptr : PQgetvalue(result, row, col);
    const auto size = data ? static_cast<size_t>(PQgetlength(result, row, col)) : 0;
    if (!append_cell(cells, columns[i], data, size)) {
      return brem::unexpected("error deserializing column " + std::to_string(i));
    }
  }
  return cells;
}

}  // namespace cobble
