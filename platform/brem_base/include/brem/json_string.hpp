// One JSON string literal. Reading: the escapes, \uXXXX with surrogate pairs
// joined, and UTF-8 checked as it is read. The callers own the rest of the
// grammar and their own error texts; this says only what went wrong and where.
// Writing: as compact JSON writers write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brem/expected.hpp"

namespace brem::json {

enum class StringError : uint8_t {
  Unterminated,       // the text ends inside the string
  TruncatedEscape,    // the text ends after '\' or within the four digits of \u
  ControlCharacter,   // a raw character below U+0020
  InvalidEscape,      // an unknown letter after '\', or a non-hex digit in \u
  LoneHighSurrogate,  // \uD800-\uDBFF not followed by a \uDC00-\uDFFF escape
  LoneLowSurrogate,   // \uDC00-\uDFFF with no high surrogate before it
  InvalidUtf8,        // raw bytes that are not well-formed UTF-8
};

struct StringFailure {
  StringError error;
  // Byte offset of the fault: the end of the text for the first two, the
  // backslash of the escape for a surrogate, otherwise the offending byte.
  size_t at;
};

// Reads the literal whose opening quote is at `pos` of `text`, appends its
// decoded text to `out` and leaves `pos` just after the closing quote. On a
// failure `out` holds a partial text and `pos` is unspecified.
Expected<void, StringFailure> read_string(std::string_view text, size_t& pos, std::string& out);

// Appends `text` (valid UTF-8) as a literal: quotes, backslashes and control
// characters escaped (\b \f \n \r \t by name, the others as \u00xx), every
// other character as it is.
void append_string(std::string& out, std::string_view text);

}  // namespace brem::json
