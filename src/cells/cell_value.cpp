/*
 * Turns cell values into display text and a budget cost, and bounds the length of text cells.
 * CellValue::text cuts the string as it builds the cell, so display and approx_size work on the
 * shortened text, marker included.
 */
#include "cells/cell_value.hpp"

#include <cmath>
#include <cstdio>

namespace cobble {

std::string truncate_cell_text(std::string text) {
  if (text.size() <= kMaxCellTextBytes) return text;
  // text[cut] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut steps
  // back, so a character across the limit is dropped whole: a three-byte one starting at 16383
  // moves the cut to 16383.
  size_t cut = kMaxCellTextBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append(kTruncationMarker);
  return text;
}

CellValue CellValue::text(std::string t) {
  return {Text{truncate_cell_text(std::move(t))}};
}

std::string display_float(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[400];  // the widest finite double in fixed notation with six decimals fits
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.6f", x);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point stops the zero stripping, so 1e15 keeps its integer zeros; 0.0000001 goes from
  // "0.000000" to "0." and then "0".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string CellValue::display() const {
  struct Visitor {
    std::string operator()(const Null&) const { return "NULL"; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return display_float(v); }
    std::string operator()(const Text& t) const { return t.text; }
    std::string operator()(const Bytes& b) const {
      return "\xC2\xAB" + std::to_string(b.length) + " bytes\xC2\xBB";
    }
  };
  return std::visit(Visitor{}, value);
}

uint64_t CellValue::approx_size() const {
  struct Visitor {
    uint64_t operator()(const Null&) const { return 0; }
    uint64_t operator()(int64_t) const { return 8; }
    uint64_t operator()(double) const { return 8; }
    uint64_t operator()(const Text& t) const { return t.text.size(); }
    uint64_t operator()(const Bytes&) const { return 0; }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace cobble
