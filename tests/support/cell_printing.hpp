// Readable cells in test failures: gtest prints a CellValue through this
// rather than as raw bytes.
#pragma once

#include <ostream>

#include "cells/cell_value.hpp"

namespace cobble {

inline void PrintTo(const CellValue& c, std::ostream* os) {
  if (c.as_text()) {
    *os << "Text(\"" << *c.as_text() << "\")";
  } else if (c.as_int()) {
    *os << "Int(" << *c.as_int() << ")";
  } else if (c.as_float()) {
    *os << "Float(" << *c.as_float() << ")";
  } else {
    *os << c.display();
  }
}

}  // namespace cobble
