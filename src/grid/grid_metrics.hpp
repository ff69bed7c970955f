// The fixed sizes the grid's fitting and painting share.
#pragma once

#include <cstddef>

namespace cobble {

inline constexpr double kGridTextSize = 13;     // px: header labels and cells
inline constexpr double kMinColumnWidth = 70;   // px
inline constexpr double kMaxFittedWidth = 360;  // px a cell text can widen a column to
inline constexpr size_t kFitSampleRows = 60;    // rows, in result order, that fitting reads
inline constexpr size_t kFitSampleChars = 40;   // characters of a cell text that fitting measures
inline constexpr size_t kCellMaxChars = 60;     // a longer cell text is cut...
inline constexpr size_t kCellKeptChars = 57;    // ...to this many characters and "…"

}  // namespace cobble
