// Growing long strings by an eighth of their size rather than doubling them:
// a text of megabytes that takes one more character must not hold twice its
// memory. Still a constant factor, so appending stays linear.
#pragma once

#include <cstddef>
#include <string>

namespace brem {

// Makes room for `size` bytes in `s`, with an eighth more to spare.
inline void reserve_for(std::string& s, size_t size) {
  if (size > s.capacity()) s.reserve(size + size / 8 + 4096);
}

}  // namespace brem
