/*
 * Turns binary NUMERIC and array values into display text, checking lengths and ranges on the way.
 * PgArray::from_sql validates the header, answers with a placeholder for arrays it does not
 * display, and otherwise walks the length-prefixed elements. element_text converts each non-null
 * element by kind, sharing numeric_text with PgNumeric, and append_capped joins the pieces under a
 * size limit. Malformed bytes fail the whole value, whereas a well-formed header with an
 * unsupported shape still succeeds with its placeholder.
 */
#include "engine_pg/pg_decode.hpp"

#include <bit>
#include <charconv>
#include <limits>

#include "brem/utf8.hpp"
#include "engine_pg/pg_json.hpp"
#include "engine_pg/pg_text_forms.hpp"

namespace cobble {
namespace {

brem::Unexpected<std::string> fail(std::string_view what) {
  return brem::unexpected(std::string(what));
}

void append_decimal(std::string& out, int64_t v) {
  // The longest int64_t, with its sign, takes 20 characters, so the conversion cannot run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Keeps leading zeros, so 42 becomes "0042". The value must be below 10000, or the first character
// would no longer be a digit.
void append_four_digits(std::string& out, uint16_t d) {
  out.push_back(static_cast<char>('0' + d / 1000));
  out.push_back(static_cast<char>('0' + d / 100 % 10));
  out.push_back(static_cast<char>('0' + d / 10 % 10));
  out.push_back(static_cast<char>('0' + d % 10));
}

constexpr uint16_t kNumericPos = 0x0000;
constexpr uint16_t kNumericNeg = 0x4000;
constexpr uint16_t kNumericNaN = 0xC000;
constexpr uint16_t kNumericPInf = 0xD000;
constexpr uint16_t kNumericNInf = 0xF000;

// The header is four 16-bit fields: digit count, weight, sign and display scale, followed by
// base-10000 digits. For 1234567.89 the digits are 123, 4567 and 8900 with weight 1 and scale 2:
// "123" and "4567" form the integer part, and "8900" is cut to "89".
brem::Expected<std::string, std::string> numeric_text(std::string_view raw) {
  if (raw.size() < 8) return fail("invalid PostgreSQL numeric");
  const uint16_t ndigits = read_be_u16(raw, 0);
  if (ndigits & 0x8000) return fail("negative numeric digit count");
  // The exact length is required before the sign is looked at, so NaN and the infinities must
  // satisfy it too.
  if (raw.size() != 8 + 2 * static_cast<size_t>(ndigits)) {
    return fail("invalid PostgreSQL numeric length");
  }
  const int weight = read_be_i16(raw, 2);
  const uint16_t sign = read_be_u16(raw, 4);
  if (sign == kNumericNaN) return std::string("NaN");
  if (sign == kNumericPInf) return std::string("Infinity");
  if (sign == kNumericNInf) return std::string("-Infinity");
  if (sign != kNumericPos && sign != kNumericNeg) return fail("invalid PostgreSQL numeric sign");
  const uint16_t dscale = read_be_u16(raw, 6);

  // Checking the digits before writing gives append_four_digits its range guarantee. An empty
  // digit list leaves all_zero true.
  bool all_zero = true;
  for (size_t i = 0; i < ndigits; ++i) {
    const uint16_t d = read_be_u16(raw, 8 + 2 * i);
    if (d >= 10000) return fail("invalid PostgreSQL numeric digit");
    all_zero = all_zero && d == 0;
  }
  std::string out;
  // Sign, integer digits, point and scale: one allocation at most.
  out.reserve(2 + (weight < 0 ? 1 : 4 * static_cast<size_t>(weight + 1)) + 1 + dscale + 4);
  // Zero is written without a sign and keeps its scale: scale 2 gives "0.00".
  if (all_zero) {
    out.push_back('0');
    if (dscale > 0) {
      out.push_back('.');
      out.append(dscale, '0');
    }
    return out;
  }

  // Digit i stands for digit * 10000^(weight - i); positions outside the digits count as 0.
  auto digit_at = [&](long pos) -> uint16_t {
    if (pos < 0 || pos >= static_cast<long>(ndigits)) return 0;
    return read_be_u16(raw, 8 + 2 * static_cast<size_t>(pos));
  };
  if (sign == kNumericNeg) out.push_back('-');
  if (weight < 0) {
    out.push_back('0');
  } else {
    // The leading group has no padding; the groups after it need all four digits to hold their
    // place.
    append_decimal(out, digit_at(0));
    for (long pos = 1; pos <= weight; ++pos) append_four_digits(out, digit_at(pos));
  }
  if (dscale > 0) {
    out.push_back('.');
    const size_t start = out.size();
    // With a weight below -1 the loop starts at negative positions, which supply the zeros after
    // the point. For 0.00005 the digit is 5000, the weight -2 and the scale 5: "0000" and "5000"
    // are written, then cut to "00005".
    for (long pos = weight + 1; out.size() - start < dscale; ++pos) {
      append_four_digits(out, digit_at(pos));
    }
    out.resize(start + dscale);  // digits past the scale are dropped, not rounded
  }
  return out;
}

// Appends `piece` while the text stays within the cap; the first character
// that does not fit caps the text for good.
void append_capped(std::string& text, std::string_view piece, bool& capped) {
  if (capped) return;
  if (text.size() + piece.size() <= PgArray::kTextCap) {
    text += piece;
    return;
  }
  // piece[fit] is the first byte left out. Stepping back while it is a UTF-8 continuation byte
  // avoids splitting a character: with 2 bytes of room and a 3-byte character first, fit falls to
  // 0. The subtraction cannot wrap because text grows only through this function after its opening
  // bracket.
  size_t fit = PgArray::kTextCap - text.size();
  while (fit > 0 && (static_cast<unsigned char>(piece[fit]) & 0xC0) == 0x80) --fit;
  text += piece.substr(0, fit);
  capped = true;
}

// The text of one array element of kind `kind`, written into `out`.
brem::Expected<void, std::string> element_text(PgValueKind kind, std::string_view elem_name,
                                               std::string_view e, std::string& out) {
  // Passes a conversion failure on, or writes the converted text as a JSON string.
  auto quoted =
      [&](brem::Expected<std::string, std::string> r) -> brem::Expected<void, std::string> {
    if (!r) return brem::unexpected(std::move(r).error());
    append_json_string(out, *r);
    return {};
  };
  switch (kind) {
    case PgValueKind::Bool:
      if (e.size() != 1 || (e[0] != 0 && e[0] != 1))
        return fail("invalid PostgreSQL bool array element");
      out += e[0] ? "true" : "false";
      return {};
    case PgValueKind::Int2:
      if (auto r = check_array_element_len(e, elem_name, 2); !r) return r;
      append_decimal(out, read_be_i16(e, 0));
      return {};
    case PgValueKind::Int4:
      if (auto r = check_array_element_len(e, elem_name, 4); !r) return r;
      append_decimal(out, read_be_i32(e, 0));
      return {};
    case PgValueKind::Int8:
      if (auto r = check_array_element_len(e, elem_name, 8); !r) return r;
      append_decimal(out, read_be_i64(e, 0));
      return {};
    case PgValueKind::Float4: {
      if (auto r = check_array_element_len(e, elem_name, 4); !r) return r;
      out += pg_float4_text(std::bit_cast<float>(read_be_u32(e, 0)));
      return {};
    }
    case PgValueKind::Float8: {
      if (auto r = check_array_element_len(e, elem_name, 8); !r) return r;
      out += pg_float8_text(std::bit_cast<double>(read_be_u64(e, 0)));
      return {};
    }
    case PgValueKind::Numeric: {
      // Numeric elements vary in length, so numeric_text checks the size against the digit count
      // instead of a fixed width.
      auto r = numeric_text(e);
      if (!r) return brem::unexpected(std::move(r).error());
      out += *r;
      return {};
    }
    case PgValueKind::Text:
      if (!brem::utf8::valid(e)) return fail("invalid UTF-8 in text array element");
      append_json_string(out, e);
      return {};
    case PgValueKind::Date:
      return quoted(pg_date_text(e));
    case PgValueKind::Time:
      return quoted(pg_time_text(e));
    case PgValueKind::Timestamp:
      return quoted(pg_timestamp_text(e));
    case PgValueKind::Timestamptz:
      return quoted(pg_timestamptz_text(e));
    case PgValueKind::Uuid:
      return quoted(pg_uuid_text(e));
    case PgValueKind::Json:
      return append_minified_json(out, e);
    case PgValueKind::Jsonb:
      // The first byte of binary jsonb is a format version, and the JSON text follows it.
      if (e.empty() || e[0] != 1) return fail("unsupported jsonb version");
      return append_minified_json(out, e.substr(1));
    default:
      return fail("unsupported array element type");  // ruled out before any element is read
  }
}

}  // namespace

brem::Expected<PgNumeric, std::string> PgNumeric::from_sql(const PgType&, std::string_view raw) {
  auto r = numeric_text(raw);
  if (!r) return brem::unexpected(std::move(r).error());
  return PgNumeric{std::move(*r)};
}

brem::Expected<int32_t, std::string> read_array_i32(std::string_view bytes, size_t offset) {
  // Tested first so that offset + 4 cannot wrap around in the comparison below.
  if (offset > std::numeric_limits<size_t>::max() - 4) {
    return fail("PostgreSQL array header offset overflow");
  }
  if (offset + 4 > bytes.size()) return fail("truncated PostgreSQL array header");
  return read_be_i32(bytes, offset);
}

brem::Expected<void, std::string> check_array_element_len(std::string_view element,
                                                          std::string_view type_name,
                                                          size_t expected) {
  if (element.size() == expected) return {};
  std::string msg = "invalid ";
  msg += type_name;
  msg += " array element length";
  return brem::unexpected(std::move(msg));
}

// The header holds the dimension count, a flags word and the element OID, 4 bytes each, then a
// length and lower bound per dimension. A one-dimensional int4 array of 1 and NULL takes 32 bytes:
// 20 of header, 4 + 4 for the first element and 4 for the NULL's length. It reads "[1, NULL]".
brem::Expected<PgArray, std::string> PgArray::from_sql(const PgType& type, std::string_view raw) {
  auto ndim = read_array_i32(raw, 0);
  if (!ndim) return brem::unexpected(std::move(ndim).error());
  if (*ndim < 0) return fail("invalid PostgreSQL array dimensions");
  // Widening to 64 bits keeps a huge dimension count from overflowing the product. Passing this
  // check also covers the fixed-offset reads at 8 and, with a dimension present, at 12.
  if (raw.size() < 12 + 8 * static_cast<uint64_t>(*ndim)) {
    return fail("truncated PostgreSQL array header");
  }
  if (!accepts(type)) return fail("expected PostgreSQL array type");
  const int32_t elem_oid = read_be_i32(raw, 8);
  if (elem_oid < 0) return fail("invalid PostgreSQL array element OID");
  // The elements are decoded by the declared type, so a header naming another one cannot be
  // accepted.
  if (static_cast<uint32_t>(elem_oid) != type.element_oid) {
    return fail("PostgreSQL array element OID does not match its declared type");
  }
  if (*ndim == 0) {
    if (raw.size() != 12) return fail("invalid PostgreSQL empty array length");
    return PgArray{"[]"};
  }
  // Two dimensions, for instance, give the type's display name followed by ": 2-dimensional array
  // unsupported", all in angle brackets. Placeholders are returned before the element bytes are
  // examined.
  auto placeholder = [&](std::string_view middle, std::string_view tail) {
    std::string t = "<";
    t += pg_type_display_name(type);
    t += middle;
    t += tail;
    t += ">";
    return PgArray{std::move(t)};
  };
  if (*ndim > 1) {
    return placeholder(": " + std::to_string(*ndim), "-dimensional array unsupported");
  }
  const int32_t count = read_be_i32(raw, 12);
  if (count < 0) return fail("negative PostgreSQL array length");
  if (count > kMaxElements) {
    return placeholder(": " + std::to_string(count),
                       " elements exceeds display limit of " + std::to_string(kMaxElements));
  }
  const PgValueKind kind = pg_element_kind(type.element_oid);
  if (kind == PgValueKind::Placeholder) {
    return placeholder(": unsupported array element type ", type.element_name);
  }

  std::string text = "[";
  std::string elem;
  bool capped = false;
  size_t pos = 20;  // past the one dimension's length and lower bound
  for (int32_t i = 0; i < count; ++i) {
    // pos stays within raw: it starts at 20, which the header check covers, and moves only over
    // bytes already tested. The subtraction therefore cannot wrap.
    if (raw.size() - pos < 4) return fail("truncated PostgreSQL array element length");
    const int32_t len = read_be_i32(raw, pos);
    pos += 4;
    elem.clear();
    // Length -1 marks a null with no bytes after it. It is written bare, while a text element
    // spelling NULL comes out in quotes.
    if (len == -1) {
      elem = "NULL";
    } else {
      if (len < -1) return fail("negative PostgreSQL array element length");
      const auto ulen = static_cast<size_t>(len);
      if (pos > std::numeric_limits<size_t>::max() - ulen) {
        return fail("PostgreSQL array element length overflow");
      }
      if (pos + ulen > raw.size()) return fail("truncated PostgreSQL array element");
      // Every element is converted, also past the cap, so that a malformed one fails the value.
      if (auto r = element_text(kind, type.element_name, raw.substr(pos, ulen), elem); !r) {
        return brem::unexpected(std::move(r).error());
      }
      pos += ulen;
    }
    if (i > 0) append_capped(text, ", ", capped);
    append_capped(text, elem, capped);
  }
  // Bytes left after the declared count mean that the header and contents disagree.
  if (pos != raw.size()) return fail("invalid trailing PostgreSQL array bytes");
  // The capped ending brings its own closing bracket.
  text += capped ? kCappedEnding : std::string_view("]");
  return PgArray{std::move(text)};
}

}  // namespace cobble
