// UTF-8 helpers. Texts are UTF-8 throughout; these repair or inspect them at the
// boundaries where bytes arrive from outside (databases, files, the clipboard).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brem::utf8 {

bool valid(std::string_view bytes);

// Replaces every maximal invalid subsequence with U+FFFD, the way Unicode
// recommends (one replacement per maximal subpart of an ill-formed sequence).
std::string sanitize(std::string_view bytes);

// Length of the well-formed sequence at `pos` (1 for ASCII), or 0 when the
// bytes there are not valid UTF-8.
size_t valid_sequence_length(std::string_view bytes, size_t pos);

// Decodes one scalar at `pos` of a valid text and advances `pos`.
char32_t next(std::string_view text, size_t& pos);
void append(std::string& out, char32_t c);
std::u32string decode(std::string_view valid_text);
std::string encode(std::u32string_view scalars);

// Unicode scalars in a valid text.
size_t char_count(std::string_view valid_text);
// Bytes taken by the first `chars` scalars of a valid text; all of it when it
// has no more than that.
size_t prefix_bytes(std::string_view valid_text, size_t chars);

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Trims Unicode white space from both ends of a valid text.
std::string_view trim(std::string_view valid_text);
bool is_blank(std::string_view valid_text);

// ASCII-only case changes: other bytes are left alone.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace brem::utf8
