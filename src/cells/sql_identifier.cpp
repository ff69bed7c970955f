/*
 * Quotes names for SQL in one pass over the bytes: with '"', a"b becomes "a""b".
 */
#include "cells/sql_identifier.hpp"

namespace cobble {

std::string quote_identifier(std::string_view name, char quote) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back(quote);
  for (char c : name) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

}  // namespace cobble
