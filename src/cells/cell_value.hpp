// One result cell, its display text and its cost in the result budget.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace cobble {

// A text cell keeps at most this many bytes before the truncation marker.
inline constexpr size_t kMaxCellTextBytes = 16384;
// U+2026, a space, then "[truncated]": 15 bytes.
inline constexpr std::string_view kTruncationMarker = "\xE2\x80\xA6 [truncated]";

struct CellValue {
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Bytes {
    uint64_t length = 0;  // the content itself is never kept
    bool operator==(const Bytes&) const = default;
  };
  // Declaration order matters: Null, Int, Float, Text, Bytes.
  std::variant<Null, int64_t, double, Text, Bytes> value;

  static CellValue null() { return {Null{}}; }
  static CellValue integer(int64_t v) { return {v}; }
  static CellValue real(double v) { return {v}; }
  // Cuts `text` to the cell limit first.
  static CellValue text(std::string text);
  static CellValue bytes(uint64_t length) { return {Bytes{length}}; }

  bool is_null() const { return std::holds_alternative<Null>(value); }
  const int64_t* as_int() const { return std::get_if<int64_t>(&value); }
  const double* as_float() const { return std::get_if<double>(&value); }
  const std::string* as_text() const {
    auto* t = std::get_if<Text>(&value);
    return t ? &t->text : nullptr;
  }
  const Bytes* as_bytes() const { return std::get_if<Bytes>(&value); }

  std::string display() const;
  uint64_t approx_size() const;

  bool operator==(const CellValue&) const = default;
};

// Returns `text` unchanged when it fits; otherwise cut at a UTF-8 boundary at or
// below 16384 bytes, followed by the marker.
std::string truncate_cell_text(std::string text);

// The display text of a float: one decimal when integral and below 1e15,
// otherwise six decimals with trailing zeros and point removed.
std::string display_float(double x);

}  // namespace cobble
