/*
 * Decodes the binary values of a result row into cells. pg_row_to_cells walks the columns and
 * hands each value to fill_cell, which picks a decoder by the column's kind and stores what it
 * gives directly in the cell. Text goes through put_text, which applies the size limit. Sizes
 * travel back as return values and are summed for the row, and the first value that fails ends it.
 * pg_value_to_cell takes the same path for a single value.
 */
#include "engine_pg/pg_values.hpp"

#include <bit>

#include "brem/utf8.hpp"
#include "engine_pg/pg_binary.hpp"
#include "engine_pg/pg_decode.hpp"
#include "engine_pg/pg_json.hpp"
#include "engine_pg/pg_text_forms.hpp"

namespace cobble {
namespace {

// Returns the bare error type, which converts to the Expected of a cell size as well as that of a
// row.
brem::Unexpected<std::string> fail(std::string_view what) {
  return brem::unexpected(std::string(what));
}

// Cells are built in place in the row, which starts as Null cells: this runs
// for every value of every row, and a temporary CellValue per value shows in
// the fetch time. Each answers the cell's approx_size, so the row's size
// needs no second pass.
uint64_t put_text(CellValue& cell, std::string text) {
  // Text of exactly the limit is kept whole. The size is read after the cut, so it counts what the
  // cell holds, and before the move, which empties the claim on `text`.
  if (text.size() > kMaxCellTextBytes) text = truncate_cell_text(std::move(text));
  const uint64_t size = text.size();
  cell.value.emplace<CellValue::Text>(CellValue::Text{std::move(text)});
  return size;
}

brem::Expected<uint64_t, std::string> put_text(CellValue& cell,
                                               brem::Expected<std::string, std::string> r) {
  // Passes a decoder's error on unchanged and leaves the cell untouched.
  if (!r) return brem::unexpected(std::move(r).error());
  return put_text(cell, std::move(*r));
}

// Most texts are ASCII: one pass the compiler vectorises, before the full check.
bool is_ascii(std::string_view v) {
  // The bytes are combined with OR, so one byte with its high bit set is enough to lift the result
  // to 0x80 or more. Stopping early would cost a branch per byte. An empty text counts as ASCII.
  unsigned char any = 0;
  for (char c : v) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// T is named by the caller so that narrower integers widen to the type the cell stores. The 8 is
// the size of an int64_t or a double.
template <class T>
uint64_t put(CellValue& cell, T v) {
  cell.value.emplace<T>(v);
  return 8;
}

// The cell of one value (`data` null for NULL), written into `cell`.
brem::Expected<uint64_t, std::string> fill_cell(CellValue& cell, const PgColumn& column,
                                                const char* data, size_t size) {
  if (column.kind == PgValueKind::Placeholder) {
    // Nothing is read, so a NULL shows the placeholder too.
    return put_text(cell, "<" + column.type.name + ": binary value>");
  }
  // The cell is left as it came, so it must start as Null.
  if (!data) return 0;
  const std::string_view v(data, size);
  switch (column.kind) {
    case PgValueKind::Array: {
      auto a = PgArray::from_sql(column.type, v);
      if (!a) return brem::unexpected(std::move(a).error());
      return put_text(cell, std::move(a->text));
    }
    case PgValueKind::Bool:
      if (size != 1) return fail("invalid bool length");
      return put_text(cell, std::string(v[0] != 0 ? "true" : "false"));
    case PgValueKind::Int2:
      if (size != 2) return fail("invalid int2 length");
      return put<int64_t>(cell, read_be_i16(v, 0));
    case PgValueKind::Int4:
      if (size != 4) return fail("invalid int4 length");
      return put<int64_t>(cell, read_be_i32(v, 0));
    case PgValueKind::Int8:
      if (size != 8) return fail("invalid int8 length");
      return put<int64_t>(cell, read_be_i64(v, 0));
    case PgValueKind::Float4:
      if (size != 4) return fail("invalid float4 length");
      // Widening is exact but exposes the float's own value: 0.1f becomes 0.10000000149011612 as a
      // double.
      return put<double>(cell, static_cast<double>(std::bit_cast<float>(read_be_u32(v, 0))));
    case PgValueKind::Float8:
      if (size != 8) return fail("invalid float8 length");
      return put<double>(cell, std::bit_cast<double>(read_be_u64(v, 0)));
    case PgValueKind::Numeric: {
      auto n = PgNumeric::from_sql(column.type, v);
      if (!n) return brem::unexpected(std::move(n).error());
      return put_text(cell, std::move(n->text));
    }
    case PgValueKind::Text:
      // The whole value is checked before the cut. A bad byte past the limit still fails, and a
      // cut through a multi-byte character cannot make valid text look invalid.
      if (!is_ascii(v) && !brem::utf8::valid(v)) return fail("invalid UTF-8 in text value");
      // Only the part the cell keeps is copied; one byte more tells the cut apart.
      return put_text(cell, std::string(v.substr(0, kMaxCellTextBytes + 1)));
    case PgValueKind::Bytea:
      // Only the length is kept, not the bytes, so the value adds nothing to the row's size.
      cell.value.emplace<CellValue::Bytes>(CellValue::Bytes{size});
      return 0;
    case PgValueKind::Uuid:
      return put_text(cell, pg_uuid_text(v));
    case PgValueKind::Json:
      return put_text(cell, pg_json_text(v));
    case PgValueKind::Jsonb:
      return put_text(cell, pg_jsonb_text(v));
    case PgValueKind::Date:
      return put_text(cell, pg_date_text(v));
    case PgValueKind::Time:
      return put_text(cell, pg_time_text(v));
    case PgValueKind::Timestamp:
      return put_text(cell, pg_timestamp_text(v));
    case PgValueKind::Timestamptz:
      return put_text(cell, pg_timestamptz_text(v));
    // Answered before the switch; listed so that every kind has a case.
    case PgValueKind::Placeholder:
      break;
  }
  return fail("unreachable value kind");
}

}  // namespace

brem::Expected<CellValue, std::string> pg_value_to_cell(const PgColumn& column,
                                                        std::optional<std::string_view> raw) {
  CellValue cell;
  // A null pointer is what marks NULL from here on, so an empty value must come with a non-null
  // pointer.
  auto r = fill_cell(cell, column, raw ? raw->data() : nullptr, raw ? raw->size() : 0);
  if (!r) return brem::unexpected(std::move(r).error());
  return cell;
}

brem::Expected<Row, std::string> pg_row_to_cells(const PGresult* result, int row,
                                                 std::span<const PgColumn> columns,
                                                 uint64_t* approx_size) {
  const int nfields = PQnfields(result);
  // One cell per expected column. Fields of the result beyond these are ignored, while a missing
  // one fails below.
  Row cells(columns.size());
  uint64_t total = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int col = static_cast<int>(i);
    if (col >= nfields) return fail("PostgreSQL returned a row with a missing column");
    // libpq gives an empty string for a NULL field, so only PQgetisnull tells NULL from empty
    // text.
    const char* data = PQgetisnull(result, row, col) ? nullptr : PQgetvalue(result, row, col);
    const auto size = data ? static_cast<size_t>(PQgetlength(result, row, col)) : 0;
    auto filled = fill_cell(cells[i], columns[i], data, size);
    // The message carries the column's index, counted from 0, in place of the decoder's reason.
    if (!filled) return brem::unexpected("error deserializing column " + std::to_string(i));
    total += *filled;
  }
  // Written only when the whole row succeeds; callers that do not need the size pass null.
  if (approx_size) *approx_size = total;
  return cells;
}

}  // namespace cobble
