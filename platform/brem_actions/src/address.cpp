/*
 * Writes an action address as link text and reads it back. Each id is percent-encoded on its own,
 * which leaves the slash between them as the only raw one; decoding relies on that to split the
 * link before it unescapes either half.
 */
#include "brem/hex.hpp"
#include "brem/utf8.hpp"
#include "brem_actions/action.hpp"

namespace brem_actions {
namespace {

constexpr std::string_view kScheme = "brem-action:";

// '/' and '%' must stay out of this set, since they mark the separator and the escapes.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == ':';
}

void percent_encode(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      brem::hex::append_byte(out, c, true);
    }
  }
}

// Only what encode() writes decodes: unreserved bytes and %XX escapes.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // An escape needs three bytes, counting the '%': in "a%4" only two remain at index 1, so the
      // text is refused.
      if (text.size() - i < 3) return std::nullopt;
      int hi = brem::hex::digit_value(text[i + 1]), lo = brem::hex::digit_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For "%2F" this is 2 * 16 + 15 = 47, the slash.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      return std::nullopt;
    }
  }
  // Checked on the whole result, because one character's bytes may span several escapes.
  if (!brem::utf8::valid(out)) return std::nullopt;
  return out;
}

}  // namespace

std::string ActionAddress::encode() const {
  std::string out(kScheme);
  percent_encode(out, resource_id);
  out.push_back('/');
  percent_encode(out, action_id);
  return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view link) {
  if (link.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  link.remove_prefix(kScheme.size());
  // A second raw slash would land in the action half, where percent_decode refuses it. Either half
  // may be empty.
  size_t slash = link.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto resource = percent_decode(link.substr(0, slash));
  auto action = percent_decode(link.substr(slash + 1));
  if (!resource || !action) return std::nullopt;
  return ActionAddress{std::move(*resource), std::move(*action)};
}

}  // namespace brem_actions
