// Full Unicode lower-casing, as the row comparison of the grid needs it.
#pragma once

#include <string>
#include <string_view>

namespace cobble {

// `text` lower-cased with Unicode's full case mappings, which may change a
// text's length ("İ" becomes "i" and a combining dot; a final "Σ" becomes
// "ς"). Bytes that are not valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace cobble
