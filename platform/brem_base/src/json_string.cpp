/*
 * Reads and writes a single JSON string literal. The reader alternates between copying a run of
 * plain ASCII and handling the byte that ended it: a closing quote, a UTF-8 sequence, an escape or
 * a fault. Each step leaves `pos` just after what it consumed, and the next run starts there. The
 * writer also copies whole stretches and stops only at characters that need an escape.
 */
#include "brem/json_string.hpp"

#include "brem/hex.hpp"
#include "brem/utf8.hpp"

namespace brem::json {
namespace {

Unexpected<StringFailure> failure(StringError error, size_t at) {
  return unexpected(StringFailure{error, at});
}

// The four digits at `pos`; advances past them.
Expected<char32_t, StringFailure> hex4(std::string_view s, size_t& pos) {
  if (s.size() - pos < 4) return failure(StringError::TruncatedEscape, s.size());
  char32_t v = 0;
  for (int k = 0; k < 4; ++k, ++pos) {
    const int d = hex::digit_value(s[pos]);
    if (d < 0) return failure(StringError::InvalidEscape, pos);
    v = (v << 4) | static_cast<char32_t>(d);
  }
  return v;
}

// Bytes copied as they are: neither a quote, a backslash, a control
// character nor the start of a multi-byte sequence.
bool plain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

}  // namespace

Expected<void, StringFailure> read_string(std::string_view s, size_t& pos, std::string& out) {
  // Skipped unchecked, so the caller must already have seen the quote.
  ++pos;  // the opening quote
  for (;;) {
    const size_t run = pos;
    while (pos < s.size() && plain(static_cast<unsigned char>(s[pos]))) ++pos;
    out.append(s.substr(run, pos - run));
    if (pos == s.size()) return failure(StringError::Unterminated, s.size());

    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c == '"') {
      ++pos;
      return {};
    }
    if (c < 0x20) return failure(StringError::ControlCharacter, pos);
    if (c >= 0x80) {
      // Checked before copying, so that `out` gains only well-formed sequences.
      const size_t n = utf8::valid_sequence_length(s, pos);
      if (n == 0) return failure(StringError::InvalidUtf8, pos);
      out.append(s.substr(pos, n));
      pos += n;
      continue;
    }

    // A backslash.
    const size_t escape = pos++;
    if (pos == s.size()) return failure(StringError::TruncatedEscape, s.size());
    const char e = s[pos++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto high = hex4(s, pos);
        if (!high) return unexpected(high.error());
        char32_t v = *high;
        if (v >= 0xDC00 && v <= 0xDFFF) return failure(StringError::LoneLowSurrogate, escape);
        if (v >= 0xD800 && v <= 0xDBFF) {
          // substr() stops at the end of the text, so a high surrogate in last place gives a
          // shorter piece that compares unequal.
          if (s.substr(pos, 2) != "\\u") return failure(StringError::LoneHighSurrogate, escape);
          pos += 2;
          auto low = hex4(s, pos);
          if (!low) return unexpected(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF)
            return failure(StringError::LoneHighSurrogate, escape);
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          v = 0x10000 + ((v - 0xD800) << 10) + (*low - 0xDC00);
        }
        utf8::append(out, v);
        break;
      }
      default:
        // `pos` is already past the letter, hence the step back to report it.
        return failure(StringError::InvalidEscape, pos - 1);
    }
  }
}

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t run = 0;  // start of the characters not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The unsigned cast matters here: bytes from 0x80 up would be negative in a signed char and be
    // taken for control characters.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        hex::append_byte(out, c);
    }
  }
  // Copies the tail, which is empty when the last character was escaped.
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace brem::json
